// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import type { ListedDraft } from './drafts';
import { buildHistoryPane, UNREADABLE_VERSIONS, VERSION_GONE, type HistoryEntry, type HistoryPaneHost, type VersionSummary } from './history-pane';

const NOTE = '0190a000-0000-7000-8000-000000000001';
const entry = (content: string, savedAt: number, deleted = false): HistoryEntry => ({ id: NOTE, content, savedAt, deleted });
const draft = (content: string, savedAt: number): ListedDraft => ({ key: 'k' + savedAt, raw: 'r', draft: entry(content, savedAt) });

async function settle() {
  for (let i = 0; i < 10; i++) await new Promise((ok) => setTimeout(ok, 0));
}

function host(over: Partial<HistoryPaneHost>): HistoryPaneHost {
  return {
    listDrafts: () => ({ drafts: [], unreadable: 0 }),
    localHistory: null,
    cloudHistory: null,
    titleOf: (t) => t.split('\n')[0],
    formatTime: (ms) => String(ms),
    restore: async () => undefined,
    ...over,
  };
}

const shown = (pane: HTMLElement) =>
  [...pane.querySelectorAll('details')].map((d) => `${d.querySelector('.zelvaquip-history-title')!.textContent}|${d.querySelector('.zelvaquip-badge')!.textContent}`);
const status = (pane: HTMLElement) => pane.querySelector('.zelvaquip-history-status')!.textContent;

describe('the Trash & history pane', () => {
  it('lists readable drafts beside an unreadable one and says some versions could not be loaded', async () => {
    const pane = document.createElement('div');
    buildHistoryPane(pane, host({ listDrafts: () => ({ drafts: [draft('Draft text', 5000)], unreadable: 1 }), localHistory: async () => [entry('Old', 1000)] }));
    await settle();
    expect(shown(pane)).toEqual(['Draft text|Draft', 'Old|Local']);
    expect(status(pane)).toBe(UNREADABLE_VERSIONS);
  });

  it('shows a version known locally and in the cloud once, marks deletions, and keeps going after a failing source', async () => {
    const pane = document.createElement('div');
    buildHistoryPane(
      pane,
      host({
        localHistory: async () => [entry('Same', 10_400), entry('Gone', 9000, true)],
        cloudHistory: async () => [entry('Same', 10_900), entry('Cloud only', 8000)],
      }),
    );
    await settle();
    expect(shown(pane)).toEqual(['Same|Local', 'Gone|Trash', 'Cloud only|Cloud']);
    expect(status(pane)).toBe('');

    const failing = document.createElement('div');
    buildHistoryPane(failing, host({ localHistory: async () => Promise.reject(new Error('x')), cloudHistory: async () => [entry('Cloud', 1)] }));
    await settle();
    expect(shown(failing)).toEqual(['Cloud|Cloud']);
    expect(status(failing)).toBe(UNREADABLE_VERSIONS);
  });

  it('reads "No saved versions yet." when every source is empty, and reports a failed restore', async () => {
    const pane = document.createElement('div');
    buildHistoryPane(pane, host({ localHistory: async () => [] }));
    await settle();
    expect(status(pane)).toBe('No saved versions yet.');

    const other = document.createElement('div');
    buildHistoryPane(other, host({ localHistory: async () => [entry('T', 1)], restore: () => Promise.reject(new Error('no')) }));
    await settle();
    const button = other.querySelector('button')!;
    button.click();
    expect(button.disabled).toBe(true);
    await settle();
    expect(button.disabled).toBe(false);
    expect(status(other)).toBe('Restore failed. Copy the text or retry.');
  });
});

describe('a history listed by summaries', () => {
  it('reads a text only when its version is opened or restored, once, and says when it is no longer kept', async () => {
    const loads: string[] = [];
    const summary = (title: string, savedAt: number, content: string | null): VersionSummary => ({
      id: NOTE,
      title,
      savedAt,
      deleted: false,
      load: async () => {
        loads.push(title);
        return content === null ? null : entry(content, savedAt);
      },
    });
    const restored: string[] = [];
    const pane = document.createElement('div');
    buildHistoryPane(
      pane,
      host({
        localHistory: async () => [summary('Big', 3000, 'Big\n' + 'b'.repeat(5000)), summary('Expired', 2000, null), summary('Twin', 1000, 'Twin')],
        cloudHistory: async () => [entry('Twin', 1500), entry('Cloud', 500)],
        restore: async (e) => void restored.push(e.content),
      }),
    );
    await settle();
    expect(shown(pane)).toEqual(['Big|Local', 'Expired|Local', 'Twin|Local', 'Cloud|Cloud']);
    expect(loads).toEqual([]);

    const [big, expired] = [...pane.querySelectorAll('details')];
    big.open = true;
    big.dispatchEvent(new Event('toggle'));
    await settle();
    expect(big.querySelector('pre')!.textContent).toBe('Big\n' + 'b'.repeat(5000));
    big.querySelector('button')!.click();
    await settle();
    expect(restored).toEqual(['Big\n' + 'b'.repeat(5000)]);
    expect(loads).toEqual(['Big']);

    expired.querySelector('button')!.click();
    await settle();
    expect(restored).toHaveLength(1);
    expect(status(pane)).toBe(VERSION_GONE);
  });
});

describe('discarding drafts', () => {
  it('drops one draft, then all of them, and leaves the other versions', async () => {
    const pane = document.createElement('div');
    const discarded: string[] = [];
    let all = 0;
    buildHistoryPane(
      pane,
      host({
        listDrafts: () => ({ drafts: [draft('First', 3000), draft('Second', 2000), draft('Third', 1000)], unreadable: 0 }),
        localHistory: async () => [entry('Kept', 500)],
        discard: (d) => void discarded.push(d.draft.content),
        discardAll: () => void all++,
      }),
    );
    await settle();
    const discardAll = pane.querySelector<HTMLButtonElement>('.zelvaquip-history-discard-all')!;
    expect(discardAll.hidden).toBe(false);
    pane.querySelectorAll<HTMLButtonElement>('.zelvaquip-history-discard')[1].click();
    expect(discarded).toEqual(['Second']);
    expect(shown(pane)).toEqual(['First|Draft', 'Third|Draft', 'Kept|Local']);

    discardAll.click();
    expect(all).toBe(1);
    expect(shown(pane)).toEqual(['Kept|Local']);
    expect(discardAll.hidden).toBe(true);
    expect(pane.querySelectorAll('.zelvaquip-history-discard')).toHaveLength(0);
  });
});
