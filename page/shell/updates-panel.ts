/**
 * The updates panel: the "updates" section of Settings, the indicator in the
 * sidebar and a dialog with release notes. On the desktop it shows the native
 * update service's status and can check, download and restart into a staged
 * bundle; in a browser it compares the page with the newest release and
 * offers a reload.
 *
 * Invariants: `busy` serialises actions (a refresh or switch-over that starts
 * while another runs does nothing); "error" never hides a staged bundle;
 * every state change ends in render().
 */
import type { UpdateStatus } from '../bridge/records';
import { h, setText } from './dom';
import type { Timers } from './timers';
import './updates-panel.css';

export const UPDATE_STATUS_TEXTS: Record<UpdateStatus['state'], string> = {
  '': 'Zelva Quip checks for updates automatically when you open the app.',
  current: 'Zelva Quip is up to date.',
  staged: 'Update downloaded. Fully close and reopen Zelva Quip to apply it.',
  rollback: 'The last update couldn’t start. Zelva Quip restored the previous version.',
  error: 'Couldn’t check for updates. Check your connection and try again.',
};
const DOWNLOAD_FAILED = 'Couldn’t download the update. Try again.';
const RESTART_FAILED = 'Couldn’t restart. Fully close and reopen Zelva Quip to apply the update.';
const SAVE_FAILED = 'Couldn’t save your changes. Zelva Quip stayed open. Try again.';
const SECOND_LOOK_MS = 1200;
const PERIOD_MS = 900_000;

/** The Settings section the panel fills. */
export interface UpdatesSection {
  button: HTMLElement;
  panel: HTMLElement;
}

/** Everything outside the panel it talks to. */
export interface UpdatesHost {
  getStatus(): Promise<UpdateStatus | null>;
  check(): Promise<UpdateStatus>;
  restart(): Promise<void>;
  reload(): void;
  releaseNotes(version: string | null): Promise<string[]>;
  timers: Timers;
  formatTime(ms: number): string;
  /** The document whose visibility and the window whose online events start refreshes. */
  doc: Document;
  win: Window;
}

export interface UpdatesPanelOptions {
  /** Button with the updates icon and the text "Update", created hidden. */
  indicator: HTMLButtonElement;
  /** Element the dialog is appended to. */
  shell: HTMLElement;
  web: boolean;
  host: UpdatesHost;
}

function updatesIcon(): HTMLSpanElement {
  return h('span', { class: 'zelvaquip-icon zelvaquip-icon-updates', 'aria-hidden': 'true' }, '↻');
}

/** Builds the panel; returns its refresh, which Settings calls whenever the section opens. */
export function updatesPanel(section: UpdatesSection, save: () => Promise<boolean>, options: UpdatesPanelOptions): () => void {
  const { indicator, shell, web, host } = options;
  let status: UpdateStatus | null = null;
  let changes: string[] = [];
  let busy = '';
  let restarting = false;
  let notice = '';

  const staged = () => status?.state === 'staged';
  const restartable = () => staged() && !!status?.canRestart;
  const hasChanges = () => changes.length > 0 && status?.state !== 'rollback';

  section.button.hidden = true;
  const heading = h('h3', null);
  const statusLine = h('p', { class: 'zelvaquip-settings-description', role: 'status' });
  const hint = h('p', { class: 'zelvaquip-option-hint' });
  const primary = h('button', { class: 'zelvaquip-btn zelvaquip-btn-primary', type: 'button' });
  section.panel.replaceChildren(heading, statusLine, hint, primary);

  const close = h('button', { class: 'zelvaquip-icon-button', type: 'button', 'aria-label': 'Close update details', title: 'Close update details' }, '×');
  const title = h('h2', { id: 'update-title' });
  const list = h('ul', { class: 'zelvaquip-update-changes' });
  const dialogStatus = h('p', { class: 'zelvaquip-settings-description', role: 'status' });
  const later = h('button', { class: 'zelvaquip-btn zelvaquip-btn-secondary', type: 'button' }, 'Later');
  const dialogPrimary = h('button', { class: 'zelvaquip-btn zelvaquip-btn-primary', type: 'button' });
  const dialog = h(
    'dialog',
    { class: 'zelvaquip-update-dialog', 'aria-labelledby': 'update-title' },
    h('header', null, updatesIcon(), close),
    title,
    h('h3', null, 'What’s new'),
    list,
    dialogStatus,
    h('footer', null, later, dialogPrimary),
  );
  shell.appendChild(dialog);
  const closeDialog = () => {
    if (dialog.open) dialog.close();
  };
  close.addEventListener('click', closeDialog);
  later.addEventListener('click', closeDialog);
  dialog.addEventListener('cancel', (e) => {
    if (restarting) e.preventDefault();
  });
  indicator.hidden = true;
  indicator.setAttribute('aria-haspopup', 'dialog');
  indicator.addEventListener('click', () => {
    if (!dialog.open) dialog.showModal();
  });

  function render(): void {
    let label = 'Check for updates';
    if (restartable()) label = 'Restart to update';
    else if (hasChanges() && !staged()) label = web ? 'Reload to update' : 'Download update';
    setText(heading, 'Zelva Quip ' + (status?.version ?? ''));
    setText(hint, status?.checkedAt ? 'Last checked ' + host.formatTime(status.checkedAt) : '');
    let text: string;
    if (restartable()) text = 'Update downloaded and ready to install.';
    else if (staged()) text = UPDATE_STATUS_TEXTS.staged;
    else if (hasChanges()) text = web ? 'Reload Zelva Quip to use the latest version.' : 'A new editor update is available.';
    else text = UPDATE_STATUS_TEXTS[status?.state ?? ''];
    for (const p of [statusLine, dialogStatus]) setText(p, notice || busy || text);
    for (const b of [primary, dialogPrimary]) {
      b.disabled = busy !== '';
      setText(b, busy || label);
    }
    close.disabled = restarting;
    later.disabled = restarting;
    const shown = staged() || hasChanges();
    indicator.hidden = !shown;
    const name = staged() ? 'Update ready' : 'Update available';
    indicator.title = name;
    indicator.setAttribute('aria-label', name + ', view changes');
    setText(title, name);
    if (!shown) closeDialog();
    const lines = changes.length ? changes : ['Release notes are unavailable.'];
    list.replaceChildren(...lines.map((line) => h('li', null, line)));
  }

  async function refresh(userAction = false): Promise<void> {
    if (busy) return;
    notice = '';
    busy = userAction && hasChanges() && !staged() ? 'Downloading…' : 'Checking…';
    render();
    try {
      if (!web) {
        let next: UpdateStatus | null = null;
        try {
          next = userAction ? await host.check() : await host.getStatus();
        } catch {
          next = null;
        }
        if (!next || !next.version) {
          if (status) notice = UPDATE_STATUS_TEXTS.error;
          return;
        }
        status = next;
        section.button.hidden = false;
        if (userAction && next.state === 'error') notice = hasChanges() ? DOWNLOAD_FAILED : UPDATE_STATUS_TEXTS.error;
      }
      if (!(staged() && changes.length > 0)) changes = await host.releaseNotes(web ? null : (status?.version ?? null));
    } catch {
      if (userAction || !staged()) notice = UPDATE_STATUS_TEXTS.error;
    } finally {
      busy = '';
      render();
    }
  }

  async function switchOver(): Promise<void> {
    if (busy) return;
    restarting = true;
    notice = '';
    busy = 'Saving…';
    render();
    let saved = false;
    try {
      saved = await save();
      if (saved) {
        busy = web ? 'Reloading…' : 'Restarting…';
        render();
        if (web) host.reload();
        else await host.restart();
        return;
      }
    } catch {
      // reported below
    }
    notice = saved ? RESTART_FAILED : SAVE_FAILED;
    busy = '';
    restarting = false;
    render();
  }

  const primaryAction = () => {
    if (restartable() || (web && hasChanges())) void switchOver();
    else void refresh(true);
  };
  primary.addEventListener('click', primaryAction);
  dialogPrimary.addEventListener('click', primaryAction);

  const quiet = () => host.doc.visibilityState === 'visible' && !staged() && !dialog.open;
  const schedule = () => {
    host.timers.setTimeout(() => {
      if (quiet()) void refresh();
      schedule();
    }, PERIOD_MS);
  };
  void refresh().then(() => {
    if (!web && !status) return; // updates are disabled in this run
    if (status?.state === '') host.timers.setTimeout(() => void refresh(), SECOND_LOOK_MS);
    host.doc.addEventListener('visibilitychange', () => {
      if (quiet()) void refresh();
    });
    host.win.addEventListener('online', () => {
      if (quiet()) void refresh();
    });
    schedule();
  });
  render();
  return () => void refresh();
}
