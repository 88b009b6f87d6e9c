import type { NoteStore } from '../store/note-store';
import { noteTitle } from '../store/note-text';
import type { DraftListing, Drafts, ListedDraft } from './drafts';
import { buildHistoryPane, type HistoryEntry, type ListedVersion } from './history-pane';
import type { SettingsPanel } from './settings-panel';
import { formatDateTime } from './time-format';

export interface TrashHistoryHost {
  settings: SettingsPanel;
  /** The sidebar's Settings button, which carries the drafts dot. */
  settingsButton: HTMLElement;
  drafts: Pick<Drafts, 'list' | 'removeIfUnchanged'> & { discardAll?(): boolean };
  /** The current session. */
  notes(): { readonly folderMode: boolean; readonly store: Pick<NoteStore, 'history' | 'historySummaries' | 'historySnapshot'>; restore(text: string): Promise<void> };
  /** The sync server's history, or null without a sync client. */
  cloudHistory(): (() => Promise<HistoryEntry[]>) | null;
  revealEditor(): void;
  toast(message: string): void;
}

/**
 * The "Trash & history" category of Settings and the drafts indicator on
 * the Settings button. Drafts of earlier pages are offered until restored.
 */
export class TrashHistory {
  constructor(private readonly host: TrashHistoryHost) {}

  /** Drafts of earlier pages in this scope (none in folder mode). */
  listDrafts(): DraftListing {
    if (this.host.notes().folderMode) return { drafts: [], unreadable: 0 };
    return this.host.drafts.list();
  }

  /** Shows whether drafts of earlier pages wait in "Trash & history". */
  refreshIndicator(): void {
    const any = this.listDrafts().drafts.length > 0;
    const label = any ? 'Settings · Unsaved drafts available' : 'Settings';
    const button = this.host.settingsButton;
    button.title = label;
    button.setAttribute('aria-label', label);
    const dot = button.querySelector<HTMLElement>('.zelvaquip-dot');
    if (dot) dot.hidden = !any;
    this.host.settings.setBadge('recovery', any ? 'Drafts' : null);
  }

  /** Adds the category to Settings; its pane is built anew each time it opens. */
  register(): void {
    let stop: (() => void) | null = null;
    this.host.settings.register({
      id: 'recovery',
      label: 'Trash & history',
      build: (pane) => {
        stop = buildHistoryPane(pane, {
          listDrafts: () => this.listDrafts(),
          localHistory: localHistory(this.host.notes().store),
          cloudHistory: this.host.cloudHistory(),
          titleOf: noteTitle,
          formatTime: formatDateTime,
          restore: (entry, draft) => this.restore(entry, draft),
          discard: (draft) => {
            this.host.drafts.removeIfUnchanged(draft);
            this.refreshIndicator();
          },
          discardAll: () => {
            const all = this.host.drafts.discardAll?.bind(this.host.drafts);
            if (all) all();
            else for (const d of this.listDrafts().drafts) this.host.drafts.removeIfUnchanged(d);
            this.refreshIndicator();
          },
        });
      },
      leave: () => stop?.(),
    });
  }

  private async restore(entry: HistoryEntry, draft: ListedDraft | null): Promise<void> {
    await this.host.notes().restore(entry.content);
    if (draft && this.host.drafts.removeIfUnchanged(draft)) this.refreshIndicator();
    // Settings closes through the history; the editor takes the focus once it has.
    this.host.settings.close(() => {
      this.host.revealEditor();
      this.host.toast('Restored as a new note');
    });
  }
}

/**
 * The store's history as the pane lists it: summaries with each text read on
 * demand where the store can list them apart (a long history of a large note
 * is gigabytes of text), whole versions otherwise.
 */
export function localHistory(store: Pick<NoteStore, 'history' | 'historySummaries' | 'historySnapshot'>): (() => Promise<ListedVersion[]>) | null {
  const { historySummaries, historySnapshot, history } = store;
  if (historySummaries && historySnapshot) {
    return async () =>
      (await historySummaries.call(store)).map((summary) => ({
        id: summary.id,
        title: summary.title,
        savedAt: summary.savedAt,
        deleted: summary.deleted,
        load: () => historySnapshot.call(store, summary.key),
      }));
  }
  return history ? () => history.call(store) : null;
}
