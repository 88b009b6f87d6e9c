import { h, setText } from './dom';
import { FocusTrap } from './focus-trap';

/** The window's close button, as the desktop shell hands it to the page. */
export interface ClosingPort {
  /** While held, closing the window asks the page instead of quitting. */
  hold(held: boolean): Promise<unknown>;
  /** Quits although text is unsaved. */
  quit(): Promise<unknown>;
  /** The user tried to close the window while it was held. */
  onCloseRequested(handler: () => void): void;
}

export interface ClosePromptHost {
  /** True while the last save failed and its text is still unsaved. */
  unsaved(): boolean;
  text(): string;
  writeClipboard(text: string): Promise<void>;
  quit(): void;
  /** Where the dialog goes. */
  overlays: HTMLElement;
}

export const CLOSE_QUESTION = 'Your latest changes could not be saved. If you quit now, they are lost.';

/**
 * Asks what to do when the window is closed while the last save failed:
 * keep the window open, copy the text, or quit anyway. Nothing is lost
 * silently: quitting needs the user's explicit choice.
 */
export class ClosePrompt {
  private dialog: HTMLElement | null = null;
  private trap: FocusTrap | null = null;

  constructor(private readonly host: ClosePromptHost) {}

  get open(): boolean {
    return this.dialog !== null;
  }

  /** The window's close button was pressed. */
  closeRequested(): void {
    // Saved meanwhile (the disk has room again): nothing left to lose.
    if (!this.host.unsaved()) {
      this.host.quit();
      return;
    }
    if (this.dialog) return;
    const keep = h('button', { type: 'button', class: 'zelvaquip-button zelvaquip-close-keep' }, 'Keep the window open');
    const copy = h('button', { type: 'button', class: 'zelvaquip-button zelvaquip-close-copy' }, 'Copy the text');
    const quit = h('button', { type: 'button', class: 'zelvaquip-button zelvaquip-close-quit' }, 'Quit anyway');
    const status = h('p', { class: 'zelvaquip-hint', role: 'status' });
    const dialog = h(
      'div',
      { class: 'zelvaquip-close-prompt', role: 'alertdialog', 'aria-modal': 'true', 'aria-label': 'Unsaved changes' },
      h('p', null, CLOSE_QUESTION),
      status,
      h('div', { class: 'zelvaquip-close-actions' }, keep, copy, quit),
    );
    keep.addEventListener('click', () => this.dismiss());
    copy.addEventListener('click', () => {
      this.host.writeClipboard(this.host.text()).then(
        () => setText(status, 'Copied. Paste it somewhere safe before quitting.'),
        () => setText(status, 'Could not copy. Select the text in the note and copy it by hand.'),
      );
    });
    quit.addEventListener('click', () => {
      this.dismiss();
      this.host.quit();
    });
    this.dialog = dialog;
    this.host.overlays.append(dialog);
    this.trap = new FocusTrap(dialog);
    this.trap.activate();
    keep.focus();
  }

  dismiss(): void {
    this.trap?.deactivate();
    this.trap = null;
    this.dialog?.remove();
    this.dialog = null;
  }
}
