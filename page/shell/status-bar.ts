import { h, setText } from './dom';
import type { ShellEditorSnapshot } from './editor-surface';
import type { SyncIndicator } from './sync-port';

/** The status bar's elements, built by the layout. */
export interface StatusBarElements {
  vimGroup: HTMLElement;
  wordCount: HTMLElement;
  syncIndicator: HTMLElement;
  /** The editor's page, marked while the note is empty. */
  page: HTMLElement;
}

/** The label of a sync status. */
export function syncLabel(status: string): string {
  switch (status) {
    case 'disconnected':
      return 'Disconnected';
    case 'syncing':
      return 'Syncing…';
    case 'synced':
      return 'Synced';
    case 'offline':
      return 'Offline';
    case 'error':
      return 'Sync failed';
    default:
      return status;
  }
}

/** The vim badge's text for a mode. */
export function vimModeLabel(mode: string): string {
  return mode === 'visual-line' ? 'v-line' : mode;
}

/** The words line of the status bar and its tooltip. */
export function countsText(stats: ShellEditorSnapshot['stats']): { text: string; title: string } {
  const { words, characters, readingMinutes } = stats;
  return { text: `${words} ${words === 1 ? 'word' : 'words'}`, title: `${characters} characters · ${readingMinutes} min read` };
}

/** The status bar: vim mode, word count and the sync indicator. */
export class StatusBar implements SyncIndicator {
  private readonly vimBadge = h('button', { class: 'zelvaquip-vim-badge', type: 'button', title: 'Tap to toggle Normal / Insert mode' });
  private readonly vimExtra = h('span', { class: 'zelvaquip-vim-extra' });

  constructor(
    private readonly els: StatusBarElements,
    /** Whether vim keys are on. */
    private vimOn: boolean,
    toggleVimMode: () => void,
  ) {
    this.vimBadge.addEventListener('click', toggleVimMode);
    els.vimGroup.append(this.vimBadge, this.vimExtra);
  }

  /** Vim keys turned on or off: the badge follows at the next snapshot, and hides at once. */
  setVimOn(on: boolean): void {
    this.vimOn = on;
    if (!on) this.els.vimGroup.hidden = true;
  }

  /** Shows what an editor snapshot says. */
  update(snapshot: ShellEditorSnapshot): void {
    const vim = snapshot.vim;
    this.els.vimGroup.hidden = !this.vimOn || !vim;
    if (vim && this.vimOn) {
      setText(this.vimBadge, vimModeLabel(vim.mode));
      this.vimBadge.dataset.mode = vim.mode;
      setText(this.vimExtra, vim.mode === 'search' ? '/' + vim.searchQuery : vim.pendingKeys || vim.statusMessage);
    }
    const counts = countsText(snapshot.stats);
    setText(this.els.wordCount, counts.text);
    this.els.wordCount.title = counts.title;
    this.els.page.classList.toggle('zelvaquip-empty', snapshot.stats.characters === 0);
  }

  showSyncStatus(status: string, message?: string): void {
    this.setSync(syncLabel(status) + (message ? ' — ' + message : ''), status);
  }

  showSignedOut(): void {
    this.setSync('Sign in to sync', null);
  }

  showConnecting(): void {
    this.setSync('Connecting…', 'syncing');
  }

  /** Folder mode: there is nothing to sync until the page reloads. */
  showFolderOnly(): void {
    this.setSync('Local folder only', null);
    this.els.syncIndicator.toggleAttribute('disabled', true);
  }

  showSyncUnavailable(): void {
    this.setSync('Disconnected', 'disconnected');
  }

  private setSync(text: string, status: string | null): void {
    const indicator = this.els.syncIndicator;
    setText(indicator, text);
    if (status) indicator.dataset.status = status;
    else delete indicator.dataset.status;
  }
}
