import { HISTORY_RETENTION_MS, type Snapshot } from '../store/note-store';
import { h, setText } from './dom';
import type { Draft, ListedDraft } from './drafts';

/** A version shown in "Trash & history", whatever its source: drafts and both histories share the snapshot's shape. */
export type HistoryEntry = Snapshot;

const DAY_MS = 86_400_000;

export type HistorySource = 'Draft' | 'Local' | 'Cloud';

export interface HistoryPaneHost {
  /** Drafts of earlier pages, and how many stored drafts could not be read. */
  listDrafts(): { drafts: ListedDraft[]; unreadable: number };
  /** The store's history, or null when the store keeps none. */
  localHistory: (() => Promise<HistoryEntry[]>) | null;
  /** The sync server's history, or null without a sync client. */
  cloudHistory: (() => Promise<HistoryEntry[]>) | null;
  titleOf(text: string): string;
  formatTime(ms: number): string;
  /** Restores an entry as a new note; rejects when that failed. */
  restore(entry: HistoryEntry, draft: ListedDraft | null): Promise<void>;
}

export const UNREADABLE_VERSIONS = 'Some versions could not be loaded. Try again.';

function entryKey(e: HistoryEntry): string {
  return `${e.id}\u0000${e.deleted ? 1 : 0}\u0000${Math.floor(e.savedAt / 1000)}\u0000${e.content}`;
}

/**
 * Fills the pane: drafts, then local versions, then cloud versions, each
 * version once. A failing source leaves the others listed and says so.
 * Returns a function that stops late sources from adding to a left pane.
 */
export function buildHistoryPane(pane: HTMLElement, host: HistoryPaneHost): () => void {
  let alive = true;
  let failed = false;
  const status = h('p', { class: 'zelvaquip-history-status', role: 'status' }, 'Loading…');
  const list = h('div', { class: 'zelvaquip-history-list' });
  pane.append(h('h3', null, 'Trash & history'), h('p', { class: 'zelvaquip-hint' }, `Deleted notes and previous versions are kept for ${HISTORY_RETENTION_MS / DAY_MS} days.`), status, list);
  const seen = new Set<string>();

  const settle = () => {
    if (failed) setText(status, UNREADABLE_VERSIONS);
    else setText(status, seen.size ? '' : 'No saved versions yet.');
    status.hidden = status.textContent === '';
  };

  const add = (entry: HistoryEntry, source: HistorySource, draft: ListedDraft | null) => {
    const key = entryKey(entry);
    if (seen.has(key)) return;
    seen.add(key);
    const restore = h('button', { type: 'button', class: 'zelvaquip-button' }, 'Restore as new note');
    restore.addEventListener('click', () => {
      restore.disabled = true;
      host.restore(entry, draft).then(
        () => {
          restore.disabled = false;
        },
        () => {
          restore.disabled = false;
          status.hidden = false;
          setText(status, 'Restore failed. Copy the text or retry.');
        },
      );
    });
    const badge = entry.deleted ? h('span', { class: 'zelvaquip-badge zelvaquip-badge-warning' }, 'Trash') : h('span', { class: 'zelvaquip-badge' }, source);
    list.append(
      h(
        'details',
        { class: 'zelvaquip-history-entry', 'data-source': source },
        h('summary', null, h('span', { class: 'zelvaquip-history-title' }, host.titleOf(entry.content)), h('span', { class: 'zelvaquip-history-time' }, host.formatTime(entry.savedAt)), badge),
        h('pre', { class: 'zelvaquip-history-text' }, entry.content),
        restore,
      ),
    );
  };

  const drafts = host.listDrafts();
  for (const d of drafts.drafts) add(asEntry(d.draft), 'Draft', d);
  if (drafts.unreadable > 0) failed = true;
  settle();

  void (async () => {
    const sources: [HistorySource, (() => Promise<HistoryEntry[]>) | null][] = [
      ['Local', host.localHistory],
      ['Cloud', host.cloudHistory],
    ];
    for (const [source, load] of sources) {
      if (!load) continue;
      try {
        const entries = await load();
        if (!alive) return;
        for (const e of entries) add(e, source, null);
      } catch {
        if (!alive) return;
        failed = true;
      }
      settle();
    }
  })();
  return () => {
    alive = false;
  };
}

function asEntry(d: Draft): HistoryEntry {
  return { id: d.id, content: d.content, savedAt: d.savedAt, deleted: d.deleted };
}
