// The "Mirror folder" option of Settings → Storage inside the desktop shell:
// shows the account scope's mirror folder, lets the user choose or change it
// and stop mirroring. The native side does the mirroring; this pane only
// asks it, and says so when the folder cannot be opened (the mirror then
// stays paused until the folder is chosen again).
import { h, setText } from './dom';
import type { SettingsPanel } from './settings-panel';

/** The native mirror as the pane reaches it (the bridge's mirror helpers). */
export interface MirrorHost {
  supported(): Promise<boolean>;
  /** The scope's folder or ""; opening it may fail (a folder gone, an index replaced). */
  get(scope: string): Promise<string>;
  /** The folder after the native folder dialog; the previous one when cancelled. */
  pick(scope: string): Promise<string>;
  clear(scope: string): Promise<void>;
}

/** Where the pane reports outcomes: the shell's toast and warning bar. */
export interface MirrorPaneOutlets {
  toast(message: string): void;
  warn(message: string): void;
}

export const MIRROR_HINT = 'Sync Markdown files with a local folder. Keep the hidden .zelva folder with your notes to preserve their IDs.';
export const MIRROR_PAUSED_HINT = 'Mirroring paused. Check folder access and .zelva/index.json, then choose the folder again.';
export const MIRROR_OPEN_WARNING = 'Could not open the Markdown mirror. Check Storage in Settings.';
export const MIRROR_PICK_WARNING = 'Could not open mirror folder.';
export const MIRROR_STOP_WARNING = 'Could not disconnect mirror folder.';

/**
 * Asks whether mirroring is supported and, when it is, registers the Storage
 * category and asks for the scope's folder at once (which starts the native
 * watch). Resolves once that first answer is in.
 */
export async function startMirrorPane(settings: SettingsPanel, host: MirrorHost, scope: string, outlets: MirrorPaneOutlets): Promise<MirrorPane | null> {
  let supported = false;
  try {
    supported = await host.supported();
  } catch {
    supported = false;
  }
  if (!supported) return null;
  const pane = new MirrorPane(host, scope, outlets);
  settings.register({ id: 'storage', label: 'Storage', build: (el) => pane.build(el), leave: () => pane.leave() });
  await pane.refresh(true);
  return pane;
}

export class MirrorPane {
  /** The folder as last answered; "" when none. */
  folder = '';
  /** The last request for the folder failed: mirroring is paused. */
  paused = false;
  private busy = false;
  private view: { hint: HTMLElement; choose: HTMLButtonElement; stop: HTMLButtonElement } | null = null;

  constructor(
    private readonly host: MirrorHost,
    private readonly scope: string,
    private readonly outlets: MirrorPaneOutlets,
  ) {}

  /** Asks for the folder again; at start a failure also raises the warning. */
  async refresh(warn: boolean): Promise<void> {
    try {
      this.folder = await this.host.get(this.scope);
      this.paused = false;
    } catch {
      this.paused = true;
      if (warn) this.outlets.warn(MIRROR_OPEN_WARNING);
    }
    this.render();
  }

  build(el: HTMLElement): void {
    const hint = h('p', { class: 'zelvaquip-hint zelvaquip-mirror-hint' });
    const choose = h('button', { type: 'button', class: 'zelvaquip-button zelvaquip-mirror-choose', onclick: () => void this.choose() });
    const stop = h('button', { type: 'button', class: 'zelvaquip-button zelvaquip-mirror-stop', onclick: () => void this.stop() });
    setText(stop, 'Stop');
    el.append(
      h('h3', null, 'Storage'),
      h('div', { class: 'zelvaquip-option zelvaquip-mirror' }, h('div', { class: 'zelvaquip-option-label' }, 'Mirror folder'), hint, h('div', { class: 'zelvaquip-option-buttons' }, choose, stop)),
    );
    this.view = { hint, choose, stop };
    this.render();
    // The folder may have been paused or resumed since the start.
    void this.refresh(false);
  }

  leave(): void {
    this.view = null;
  }

  private render(): void {
    const view = this.view;
    if (!view) return;
    if (this.paused) setText(view.hint, MIRROR_PAUSED_HINT);
    else setText(view.hint, this.folder || MIRROR_HINT);
    setText(view.choose, this.folder ? 'Change' : 'Choose…');
    view.stop.hidden = !(this.folder || this.paused);
    view.choose.disabled = view.stop.disabled = this.busy;
  }

  private async choose(): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.render();
    try {
      const before = this.folder;
      const wasPaused = this.paused;
      const chosen = await this.host.pick(this.scope);
      this.folder = chosen;
      // A cancelled dialog answers the folder that was set before.
      if (chosen && (chosen !== before || wasPaused)) {
        this.paused = false;
        this.outlets.toast('Mirror folder connected');
      }
    } catch {
      this.outlets.warn(MIRROR_PICK_WARNING);
    } finally {
      this.busy = false;
      this.render();
    }
  }

  private async stop(): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.render();
    try {
      await this.host.clear(this.scope);
      this.folder = '';
      this.paused = false;
      this.outlets.toast('Mirror folder disconnected');
    } catch {
      this.outlets.warn(MIRROR_STOP_WARNING);
    } finally {
      this.busy = false;
      this.render();
    }
  }
}
