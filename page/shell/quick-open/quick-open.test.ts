import { describe, expect, it } from 'vitest';
import type { CacheEntry, ListEntry } from '../list-model';
import { CommandRegistry } from '../palette/command-registry';
import { noteActions, type NoteActionsHost } from '../palette/note-actions';
import { noteAge } from './note-age';
import { NoteMatcher } from './note-matcher';
import { noteItems, type NotesSource } from './notes-provider';
import { actionMatches } from './quick-item';

const NOW = 1_000_000_000;

function source(count: number, extra: Partial<NotesSource> = {}): NotesSource & { opened: string[]; created: string[] } {
  const list: ListEntry[] = Array.from({ length: count }, (_, i) => ({ id: `id-${i}`, title: `Note ${i}`, rev: 1, updatedAt: NOW - i * 60_000 }));
  const cache = new Map<string, CacheEntry>(list.map((e) => [e.id, { rev: 1, updatedAt: e.updatedAt, content: `# ${e.title}\nbody ${e.id === 'id-3' ? 'Needle' : ''}`, preview: `preview ${e.id}`, tags: [] }]));
  const opened: string[] = [];
  const created: string[] = [];
  return { list, cache, activeId: 'id-0', folderMode: false, isPinned: (id) => id === 'id-1', now: () => NOW, open: (id) => opened.push(id), create: (t) => created.push(t), opened, created, ...extra };
}

describe('the quick switcher’s notes', () => {
  it('lists the first twelve notes of an empty query, without a create item', () => {
    const { items, total } = noteItems('  ', source(20));
    expect(items.map((i) => i.title)).toEqual(Array.from({ length: 12 }, (_, i) => `Note ${i}`));
    expect(total).toBe(20);
    expect(items[0]).toMatchObject({ icon: 'note', current: true, meta: 'now', snippet: 'preview id-0' });
    expect(items[1]).toMatchObject({ icon: 'pin', meta: '1m' });
  });

  it.each([
    ['exact title in any case offers no create item', 'NOTE 3', ['Note 3'], 1],
    ['a trailing letter offers one', 'note 3x', ['Create “note 3x”'], 0],
    ['text matches', 'needle', ['Note 3', 'Create “needle”'], 1],
    ['an exact id matches', 'id-4', ['Note 4', 'Create “id-4”'], 1],
    ['the count covers notes not shown', 'note', [...Array.from({ length: 12 }, (_, i) => `Note ${i}`), 'Create “note”'], 20],
  ])('%s', (_name, query, titles, total) => {
    const found = noteItems(query, source(20));
    expect(found.items.map((i) => i.title)).toEqual(titles);
    expect(found.total).toBe(total);
  });

  it('opens a note or creates one with the title as typed; no pins in a folder', () => {
    const notes = source(3, { folderMode: true });
    const { items } = noteItems(' New Title ', notes);
    items.at(-1)!.run();
    expect(notes.created).toEqual(['New Title']);
    noteItems('', notes).items[2].run();
    expect(notes.opened).toEqual(['id-2']);
    expect(noteItems('', notes).items[1].icon).toBe('note');
  });

  it.each([
    [-5_000, 'now'],
    [59_999, 'now'],
    [60_000, '1m'],
    [3_599_000, '59m'],
    [3_600_000, '1h'],
    [86_399_000, '23h'],
    [86_400_000 * 3, '3d'],
  ])('an update %i ms ago is "%s"', (ago, text) => {
    expect(noteAge(NOW - ago, NOW)).toBe(text);
  });
});

describe('the switcher typed key by key', () => {
  const rewrite = (notes: NotesSource, id: string, content: string) => (notes.cache as Map<string, CacheEntry>).set(id, { rev: 2, updatedAt: NOW, content, preview: '', tags: [] });
  const titles = (query: string, notes: NotesSource, matcher: NoteMatcher) =>
    noteItems(query, notes, matcher)
      .items.filter((i) => i.icon !== 'compose')
      .map((i) => i.title);

  // Each step types the next query after changing the notes as given; the
  // answer must be what a search from scratch gives.
  it.each<[string, Array<[string, (notes: NotesSource) => void]>]>([
    ['text changed meanwhile', [['ne', () => {}], ['nee', (n) => void rewrite(n, 'id-5', 'a neEdle too')], ['needle', () => {}]]],
    ['text removed meanwhile', [['need', () => {}], ['needl', (n) => void (n.cache as Map<string, CacheEntry>).delete('id-3')]]],
    ['a note added (a new list)', [['note 1', () => {}], ['note 12', (n) => (n.list = [{ id: 'id-new', title: 'Note 123', rev: 1, updatedAt: NOW }, ...n.list])]]],
    ['a whole id after a part of it', [['id-', () => {}], ['id-7', () => {}]]],
    ['a query that does not extend the last one', [['needle', () => {}], ['note 2', () => {}]]],
  ])('%s', (_name, steps) => {
    const notes = source(20);
    const matcher = new NoteMatcher();
    for (const [query, change] of steps) {
      change(notes);
      expect(titles(query, notes, matcher)).toEqual(titles(query, notes, new NoteMatcher()));
    }
  });

  it('sees a note changed meanwhile that did not match the shorter query', () => {
    const notes = source(20);
    const matcher = new NoteMatcher();
    expect(titles('nee', notes, matcher)).toEqual(['Note 3']);
    rewrite(notes, 'id-8', 'needle in 8');
    expect(titles('need', notes, matcher)).toEqual(['Note 3', 'Note 8']);
  });
});

describe('the palette’s actions', () => {
  const host = (over: Partial<NoteActionsHost> = {}): NoteActionsHost => ({
    modPrefix: 'Ctrl+',
    contentsShown: () => false,
    toggleContents() {},
    copyNote() {},
    newNote() {},
    searchNotes() {},
    viewMode: () => 'hybrid',
    setViewMode() {},
    noteListed: () => true,
    folderMode: false,
    pinned: () => false,
    togglePin() {},
    deleteNote() {},
    ...over,
  });
  const find = (query: string, h = host()) => noteActions(h).filter((i) => actionMatches(i, query)).map((i) => i.title);

  it('lists the shell’s actions in order, without the current view', () => {
    expect(noteActions(host({ viewMode: () => 'source', pinned: () => true })).map((i) => `${i.title}${i.meta ? ` ${i.meta}` : ''}`)).toEqual([
      'Show table of contents',
      'Copy note as Markdown',
      'New note Ctrl+N',
      'Search notes Ctrl+P',
      'Switch to Hybrid view',
      'Switch to Split view',
      'Unpin note',
      'Delete current note',
    ]);
  });

  it.each([
    ['toc out', ['Show table of contents']],
    ['trash', ['Delete current note']],
    ['live preview', ['Switch to Split view']],
    ['SWITCH source', ['Switch to Source view']],
    ['nothing like it', []],
  ])('"%s" finds %j', (query, titles) => {
    expect(find(query.toLowerCase())).toEqual(titles);
  });

  it('offers no pin or delete for an unsaved new note, and no pin in a folder', () => {
    expect(find('note', host({ noteListed: () => false }))).not.toContain('Pin note');
    expect(find('', host({ noteListed: () => false }))).not.toContain('Delete current note');
    expect(find('', host({ folderMode: true }))).toEqual(expect.arrayContaining(['Delete current note']));
    expect(find('', host({ folderMode: true }))).not.toContain('Pin note');
  });

  it('puts registered actions first, in order, and survives a broken source', () => {
    const registry = new CommandRegistry();
    registry.register(() => [{ icon: 'agent', title: 'A', run() {} }]);
    const remove = registry.register(() => {
      throw new Error('broken');
    });
    registry.register(() => [{ icon: 'agent', title: 'B', run() {} }]);
    expect(registry.items().map((i) => i.title)).toEqual(['A', 'B']);
    remove();
    expect(registry.items().map((i) => i.title)).toEqual(['A', 'B']);
  });
});
