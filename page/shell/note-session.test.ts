import { describe, expect, it } from 'vitest';
import { editorWith, play } from '../editor/editor-driver';
import { createNoteId } from '../store/note-id';
import { MemoryStore, openTestSession } from './test-support';

/** A vault of notes titled N0, N1, …; the last one is the newest. */
async function vaultOf(count: number) {
  const store = new MemoryStore('');
  const ids = Array.from({ length: count }, () => createNoteId());
  for (const [i, id] of ids.entries()) await store.writeNote(id, `# N${i}`);
  return { store, ids };
}

describe('history between notes', () => {
  it('goes back and forward through opened notes, and a new visit clears the forward stack', async () => {
    const { store, ids } = await vaultOf(3);
    const { session } = await openTestSession(store);
    expect(session.activeId).toBe(ids[2]);
    await session.openNote(ids[1]);
    await session.openNote(ids[0]);
    await session.back();
    expect(session.activeId).toBe(ids[1]);
    await session.back();
    expect(session.activeId).toBe(ids[2]);
    await session.back();
    expect(session.activeId).toBe(ids[2]);
    await session.forward();
    expect(session.activeId).toBe(ids[1]);
    await session.openNote(ids[2]);
    await session.forward();
    expect(session.activeId).toBe(ids[2]);
    expect(session.history.forward).toEqual([]);
  });

  it('steps over deleted notes when going back and forward', async () => {
    const { store, ids } = await vaultOf(3);
    const { session } = await openTestSession(store);
    await session.openNote(ids[1]);
    await session.openNote(ids[0]);
    await session.deleteNote(ids[1]);
    await session.back();
    expect(session.activeId).toBe(ids[2]);
    await session.forward();
    expect(session.activeId).toBe(ids[0]);
  });

  it('shows the note asked for last when an earlier open is still reading', async () => {
    const { store, ids } = await vaultOf(3);
    const { session, text } = await openTestSession(store);
    let release!: () => void;
    const gate = new Promise<void>((ok) => (release = ok));
    const read = store.readNote.bind(store);
    store.readNote = async (id) => {
      if (id === ids[0]) await gate;
      return read(id);
    };
    const slow = session.openNote(ids[0]);
    await session.openNote(ids[1]);
    release();
    await slow;
    expect(session.activeId).toBe(ids[1]);
    expect(text()).toBe('# N1');
    const slowAgain = session.openNote(ids[0]);
    await session.newNote();
    const fresh = session.activeId;
    await slowAgain;
    expect(session.activeId).toBe(fresh);
    expect(text()).toBe('');
  });

  it('opens a linked note by id, title or title with ".md", and creates a missing one recording the way back', async () => {
    const store = new MemoryStore('');
    const garden = createNoteId();
    await store.writeNote(garden, '# Garden');
    const { session, text } = await openTestSession(store);
    const home = session.activeId;
    await session.openByLink('  GARDEN.md ');
    expect(session.activeId).toBe(garden);
    await session.openByLink(home);
    expect(session.activeId).toBe(home);
    await session.openByLink('Reading list');
    expect(text()).toBe('# Reading list\n\n');
    await session.back();
    expect(session.activeId).toBe(home);
  });

  it('opens the very note a wiki-link pick named, whatever its title holds', async () => {
    const store = new MemoryStore('');
    const titles = ['A | B', 'x ]] y', '[draft]', 'Twin', 'Twin', 'Plan', 'Plan.md', 'Garden'];
    const ids: string[] = [];
    for (const title of titles) {
      const id = createNoteId();
      ids.push(id);
      await store.writeNote(id, `# ${title}`);
    }
    const { session } = await openTestSession(store);
    for (const id of ids) {
      const editor = editorWith('|', { getLinkCandidates: () => session.list.map((e) => ({ id: e.id, title: e.title })) });
      play(editor, ['"[[']);
      editor.executeWikiItem(editor.getSnapshot().wiki.items.findIndex((item) => item.id === id));
      const [link] = editor.lineModel.getLine(0).tokens;
      expect(link?.type, editor.getText()).toBe('wikilink');
      if (link?.type !== 'wikilink') continue;
      await session.openByLink(link.target);
      expect(session.activeId, editor.getText()).toBe(id);
    }
  });
});

describe('a replaced session', () => {
  it('drops what its open and new-note steps bring back once it was closed', async () => {
    const { store, ids } = await vaultOf(2);
    const { session, text } = await openTestSession(store);
    let release!: () => void;
    const gate = new Promise<void>((ok) => (release = ok));
    const read = store.readNote.bind(store);
    store.readNote = async (id) => {
      await gate;
      return read(id);
    };
    const write = store.writeNote.bind(store);
    store.writeNote = async (id, content) => {
      await gate;
      return write(id, content);
    };
    const opening = session.openNote(ids[0]);
    const creating = session.newNote('Later');
    session.close();
    release();
    await opening;
    expect(await creating).toBe(false);
    expect(session.isOpen).toBe(false);
    expect(session.activeId).toBe(ids[1]);
    expect(text()).toBe('# N1');
    expect(session.list.map((e) => e.id)).toEqual([ids[1], ids[0]]);
  });

  it('lists a note created while another was asked for, without showing it', async () => {
    const { store, ids } = await vaultOf(2);
    const { session, text } = await openTestSession(store);
    const creating = session.newNote('Side');
    const opening = session.openNote(ids[0]);
    expect(await creating).toBe(true);
    await opening;
    expect(session.activeId).toBe(ids[0]);
    expect(text()).toBe('# N0');
    expect(session.list.map((e) => e.title)).toContain('Side');
  });
});

describe('starting after a note hung the last page', () => {
  it.each([
    ['the remembered note', 2, 2, 1],
    ['the newest note, nothing remembered', -1, 2, 1],
    ['another note than the one remembered', 0, 2, 0],
  ])('does not open %s when it is the one that hung, but lists it', async (_name, remembered, hung, opened) => {
    const { store, ids } = await vaultOf(3);
    const { session } = await openTestSession(store);
    const text = await session.load(remembered >= 0 ? ids[remembered] : '', false, 'welcome', ids[hung]);
    expect(session.activeId).toBe(ids[opened]);
    expect(text).toBe(`# N${opened}`);
    expect(session.list.map((e) => e.id)).toContain(ids[hung]);
  });

  it('starts on a new empty note when the only note hung', async () => {
    const { store, ids } = await vaultOf(1);
    const { session } = await openTestSession(store);
    const text = await session.load(ids[0], false, 'welcome', ids[0]);
    expect(text).toBe('');
    expect(session.unsavedNew).toBe(true);
    expect(session.list.map((e) => e.id)).toEqual([ids[0]]);
  });
});
