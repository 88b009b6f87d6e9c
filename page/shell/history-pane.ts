import { HISTORY_RETENTION_MS, type Snapshot } from '../store/note-store';
import { h, setText } from './dom';
import type { Draft, ListedDraft } from './drafts';

/** A version shown in "Trash & history", whatever its source: drafts and both histories share the snapshot's shape. */
export type HistoryEntry = Snapshot;

/**
 * A version listed by its summary: its text, which may be megabytes, is read
 * only when the version is opened or restored, so a long history lists fast.
 */
export interface VersionSummary {
  id: string;
  /** The opening characters of the text, enough for its title. */
  title: string;
  savedAt: number;
  deleted: boolean;
  /** The whole version; null once it is no longer kept. */
  load(): Promise<HistoryEntry | null>;
}

/** What a history source lists: whole versions or summaries. */
export type ListedVersion = HistoryEntry | VersionSummary;

const DAY_MS = 86_400_000;

export type HistorySource = 'Draft' | 'Local' | 'Cloud';

export interface HistoryPaneHost {
  /** Drafts of earlier pages, and how many stored drafts could not be read. */
  listDrafts(): { drafts: ListedDraft[]; unreadable: number };
  /** The store's history, or null when the store keeps none. */
  localHistory: (() => Promise<ListedVersion[]>) | null;
  /** The sync server's history, or null without a sync client. */
  cloudHistory: (() => Promise<HistoryEntry[]>) | null;
  titleOf(text: string): string;
  formatTime(ms: number): string;
  /** Restores an entry as a new note; rejects when that failed. */
  restore(entry: HistoryEntry, draft: ListedDraft | null): Promise<void>;
  /** Throws a draft away; absent where drafts cannot be discarded. */
  discard?(draft: ListedDraft): void;
  /** Throws every listed draft away. */
  discardAll?(): void;
}

export const UNREADABLE_VERSIONS = 'Some versions could not be loaded. Try again.';
export const VERSION_GONE = 'This version is no longer kept.';

const isSummary = (e: ListedVersion): e is VersionSummary => !('content' in e);

/**
 * Names a version across sources by its note, kind, second and title: a
 * summary has no text to compare, and the same version seen locally and in
 * the cloud agrees on all four.
 */
function versionKey(e: ListedVersion, title: string): string {
  return `${e.id}\u0000${e.deleted ? 1 : 0}\u0000${Math.floor(e.savedAt / 1000)}\u0000${title}`;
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
  // Version key → the source that listed it first (and its text when known);
  // a later source's copy of it is left out, while versions within one
  // source are all distinct.
  const seen = new Map<string, { source: HistorySource; content: string | null }>();
  // Blocks listed (drafts can be discarded again).
  let listed = 0;

  const settle = () => {
    if (failed) setText(status, UNREADABLE_VERSIONS);
    else setText(status, listed ? '' : 'No saved versions yet.');
    status.hidden = status.textContent === '';
  };

  const discardAll = h('button', { type: 'button', class: 'zelvaquip-button zelvaquip-history-discard-all', hidden: true }, 'Discard all drafts');
  list.after(discardAll);
  const draftBlocks = new Set<HTMLElement>();
  const draftsChanged = () => {
    discardAll.hidden = draftBlocks.size === 0 || !host.discardAll;
  };
  discardAll.addEventListener('click', () => {
    host.discardAll?.();
    for (const block of draftBlocks) {
      block.remove();
      seen.delete(block.dataset.key ?? '');
      listed--;
    }
    draftBlocks.clear();
    draftsChanged();
    settle();
  });

  const add = (entry: ListedVersion, source: HistorySource, draft: ListedDraft | null) => {
    const title = host.titleOf(isSummary(entry) ? entry.title : entry.content);
    const key = versionKey(entry, title);
    const content = isSummary(entry) ? null : entry.content;
    const first = seen.get(key);
    const copy = first !== undefined && first.source !== source && (first.content === null || content === null || first.content === content);
    if (copy) return;
    if (first === undefined) seen.set(key, { source, content });
    listed++;
    // A summary's text is read once, when first wanted (again after a failed read).
    let whole: Promise<HistoryEntry | null> | null = isSummary(entry) ? null : Promise.resolve(entry);
    const load = () =>
      (whole ??= (entry as VersionSummary).load().catch((error: unknown) => {
        whole = null;
        throw error;
      }));
    const text = h('pre', { class: 'zelvaquip-history-text' }, isSummary(entry) ? '' : entry.content);
    const restore = h('button', { type: 'button', class: 'zelvaquip-button' }, 'Restore as new note');
    restore.addEventListener('click', () => {
      restore.disabled = true;
      const fail = (message: string) => {
        restore.disabled = false;
        status.hidden = false;
        setText(status, message);
      };
      load().then(
        (version) => {
          if (!version) return fail(VERSION_GONE);
          host.restore(version, draft).then(
            () => {
              restore.disabled = false;
            },
            () => fail('Restore failed. Copy the text or retry.'),
          );
        },
        () => fail(UNREADABLE_VERSIONS),
      );
    });
    const badge = entry.deleted ? h('span', { class: 'zelvaquip-badge zelvaquip-badge-warning' }, 'Trash') : h('span', { class: 'zelvaquip-badge' }, source);
    const block = h(
      'details',
      { class: 'zelvaquip-history-entry', 'data-source': source },
      h('summary', null, h('span', { class: 'zelvaquip-history-title' }, title), h('span', { class: 'zelvaquip-history-time' }, host.formatTime(entry.savedAt)), badge),
      text,
      restore,
    );
    if (isSummary(entry)) {
      block.addEventListener('toggle', () => {
        if (!block.open || text.dataset.loaded) return;
        text.dataset.loaded = 'yes';
        setText(text, 'Loading…');
        load().then(
          (version) => setText(text, version ? version.content : VERSION_GONE),
          () => {
            delete text.dataset.loaded;
            setText(text, UNREADABLE_VERSIONS);
          },
        );
      });
    }
    if (draft && host.discard) {
      const discard = h('button', { type: 'button', class: 'zelvaquip-button zelvaquip-history-discard' }, 'Discard draft');
      discard.addEventListener('click', () => {
        host.discard?.(draft);
        block.remove();
        draftBlocks.delete(block);
        seen.delete(key);
        listed--;
        draftsChanged();
        settle();
      });
      block.append(discard);
      block.dataset.key = key;
      draftBlocks.add(block);
      draftsChanged();
    }
    list.append(block);
  };

  const drafts = host.listDrafts();
  for (const d of drafts.drafts) add(asEntry(d.draft), 'Draft', d);
  if (drafts.unreadable > 0) failed = true;
  settle();

  void (async () => {
    const sources: [HistorySource, (() => Promise<ListedVersion[]>) | null][] = [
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
