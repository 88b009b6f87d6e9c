import { describe, expect, it } from 'vitest';
import { buildListView, upsertEntry, type CacheEntry, type ListEntry, type ListQuery } from './list-model';

const ID = (n: number) => `0190a000-0000-7000-8000-${String(n).padStart(12, '0')}`;

function vault(notes: { title: string; content: string; tags?: string[] }[]) {
  const list: ListEntry[] = notes.map((n, i) => ({ id: ID(i), title: n.title, rev: 1, updatedAt: 1000 - i }));
  const cache = new Map<string, CacheEntry>(
    notes.map((n, i) => [ID(i), { rev: 1, updatedAt: 1000 - i, content: n.content, preview: `preview ${i}`, tags: n.tags ?? [] }]),
  );
  return { list, cache };
}

const base: ListQuery = { query: '', tagFilter: null, tagsOn: true, isPinned: () => false, previewStyle: false };

const rows = (v: ReturnType<typeof buildListView>) => v.items.filter((i) => i.kind === 'row').map((i) => (i.kind === 'row' ? i.title : ''));
const headings = (v: ReturnType<typeof buildListView>) => v.items.flatMap((i) => (i.kind === 'row' ? [] : [i.text]));

describe('the notes list model', () => {
  const { list, cache } = vault([
    { title: 'Garden', content: '# Garden\nplant tulips\n#idea', tags: ['idea'] },
    { title: 'Work plan', content: '# Work plan\nship it #work/q3', tags: ['work/q3'] },
    { title: 'Trip', content: '# Trip\nİstanbul garden walk' },
  ]);

  it.each([
    ['garden', ['Garden', 'Trip'], '2 notes'],
    ['#idea', ['Garden'], '1 note'],
    ['q3', ['Work plan'], '1 note'],
    [ID(1), ['Work plan'], '1 note'],
    ['nothing', [], 'No matching notes'],
  ])('search %j', (query, expected, heading) => {
    const v = buildListView(list, cache, { ...base, query });
    expect(rows(v)).toEqual(expected);
    expect(headings(v)[0]).toBe(heading);
  });

  it('gives a text match a snippet and a title match its normal line', () => {
    const v = buildListView(list, cache, { ...base, query: 'garden', previewStyle: true });
    const lines = v.items.flatMap((i) => (i.kind === 'row' ? [i.line] : []));
    expect(lines).toEqual(['preview 0', 'İstanbul garden walk']);
  });

  it('shows Pinned and Recent sections without a query, and no Recent heading for a single note', () => {
    const v = buildListView(list, cache, { ...base, isPinned: (id) => id === ID(2) });
    expect(headings(v)).toEqual(['Pinned', 'Recent']);
    expect(rows(v)).toEqual(['Trip', 'Garden', 'Work plan']);
    const one = vault([{ title: 'Only', content: 'Only' }]);
    expect(headings(buildListView(one.list, one.cache, base))).toEqual([]);
    expect(headings(buildListView([], new Map(), base))).toEqual(['No notes yet']);
  });

  it('counts tags, filters by one, and drops a filter whose tag is gone or when tags are off', () => {
    const v = buildListView(list, cache, { ...base, tagFilter: 'idea' });
    expect([...v.tagCounts]).toEqual([['idea', 1], ['work/q3', 1]]);
    expect(rows(v)).toEqual(['Garden']);
    expect(buildListView(list, cache, { ...base, tagFilter: 'gone' }).tagFilter).toBeNull();
    expect(buildListView(list, cache, { ...base, tagFilter: 'idea', tagsOn: false }).tagFilter).toBeNull();
  });

  it('keeps the list newest first when an entry is saved', () => {
    const moved = upsertEntry(list, { id: ID(2), title: 'Trip', rev: 2, updatedAt: 2000 });
    expect(moved.map((e) => e.id)).toEqual([ID(2), ID(0), ID(1)]);
    const added = upsertEntry(list, { id: ID(9), title: 'New', rev: 1, updatedAt: 999 });
    expect(added.map((e) => e.id)).toEqual([ID(0), ID(9), ID(1), ID(2)]);
    expect(list.map((e) => e.id)).toEqual([ID(0), ID(1), ID(2)]);
  });
});

describe('rows of a listing with summaries', () => {
  const entry: ListEntry = { id: ID(0), title: 'Plan', rev: 2, updatedAt: 20, preview: 'listed preview', tags: ['listed'] };
  const cached = (rev: number, updatedAt: number): CacheEntry => ({ rev, updatedAt, content: 'Plan\ncached', preview: 'cached preview', tags: ['cached'] });

  it.each([
    ['no cached text: the summary', new Map<string, CacheEntry>(), 'listed preview', ['listed']],
    ['the cached text of the listed revision', new Map([[ID(0), cached(2, 20)]]), 'cached preview', ['cached']],
    ['an older cached text: the summary', new Map([[ID(0), cached(1, 10)]]), 'listed preview', ['listed']],
  ])('show %s', (_case, cache, preview, tags) => {
    const v = buildListView([entry], cache, { ...base, previewStyle: true });
    expect(v.items.flatMap((i) => (i.kind === 'row' ? [i.line] : []))).toEqual([preview]);
    expect([...v.tagCounts.keys()]).toEqual(tags);
    expect(rows(buildListView([entry], cache, { ...base, tagFilter: tags[0] }))).toEqual(['Plan']);
  });
});
