import 'fake-indexeddb/auto';
import { describe, expect, it } from 'vitest';
import type { Note } from '../store/note-store';
import { Drafts } from './drafts';
import { NOT_SAVED_WARNING, NoteSaver } from './note-saver';
import { FakeTimers, MemoryStorage } from './test-support';

const ID = '0190a000-0000-7000-8000-000000000001';

function setup(folderMode: boolean, journalled: string[] = [], held: boolean[] = []) {
  const timers = new FakeTimers();
  const storage = new MemoryStorage();
  const drafts = new Drafts(storage, '', 'this-page', '');
  let text = '';
  let fail = false;
  const shown: (string | null)[] = [];
  let indicator = 0;
  const saver = new NoteSaver({
    timers,
    note: () => ({
      activeId: ID,
      folderMode,
      activeRev: 1,
      writeActive: async (t) => {
        if (fail) throw new Error('disk full');
        return { id: ID, title: '', content: t, rev: 1, createdAt: 0, updatedAt: 0, deletedAt: null } satisfies Note;
      },
      noteWritten: () => undefined,
    }),
    editorText: () => text,
    sync: () => null,
    drafts,
    warning: { show: (m) => void shown.push(m), hide: () => void shown.push(null) },
    draftWritten: () => void indicator++,
    journal: { typed: (id, rev) => void journalled.push(`typed rev${rev}`), saved: () => void journalled.push('saved') },
    closeGuard: { hold: (h) => void held.push(h) },
  });
  return {
    timers,
    saver,
    shown,
    indicator: () => indicator,
    draft: () => storage.getItem(drafts.ownKey),
    type(t: string) {
      text = t;
      saver.edited();
    },
    setFail: (v: boolean) => (fail = v),
  };
}

describe('saving the active note', () => {
  it('keeps a draft and warns when a save fails, and drops the draft after the next save', async () => {
    const s = setup(false);
    s.setFail(true);
    s.type('lost?');
    await s.timers.advance(320);
    expect(JSON.parse(s.draft()!)).toMatchObject({ id: ID, content: 'lost?', deleted: false });
    expect(s.shown).toEqual([NOT_SAVED_WARNING]);
    expect(s.indicator()).toBe(1);
    expect(s.saver.retry()).toBe(true);
    s.setFail(false);
    expect(await s.saver.save()).toBe(true);
    expect(s.draft()).toBeNull();
    expect(s.shown.at(-1)).toBeNull();
    expect(s.saver.retry()).toBe(false);
  });

  it('keeps a draft when the page goes away with unsaved text, except for a folder', async () => {
    for (const folderMode of [false, true]) {
      const s = setup(folderMode);
      expect(s.saver.leaving()).toBe(false);
      s.type('unsaved');
      expect(s.saver.leaving(), String(folderMode)).toBe(!folderMode);
      expect(s.draft() != null).toBe(!folderMode);
    }
  });

  it('writes the draft and then saves when the page is put away', async () => {
    const s = setup(false);
    s.setFail(true);
    s.type('hidden');
    s.saver.putAway();
    expect(JSON.parse(s.draft()!).content).toBe('hidden');
    s.setFail(false);
    expect(await s.saver.save()).toBe(true);
    expect(s.draft()).toBeNull();
  });

  it('journals every edit, clears the journal after a save, and holds the close only while a failed save is unsaved', async () => {
    const journalled: string[] = [];
    const held: boolean[] = [];
    const s = setup(false, journalled, held);
    s.type('a');
    s.type('ab');
    expect(journalled).toEqual(['typed rev1', 'typed rev1']);
    s.setFail(true);
    await s.timers.advance(320);
    expect(held).toEqual([true]);
    expect(s.saver.failedUnsaved).toBe(true);
    s.setFail(false);
    expect(await s.saver.save()).toBe(true);
    expect(journalled.at(-1)).toBe('saved');
    expect(held).toEqual([true, false]);
    expect(s.saver.failedUnsaved).toBe(false);
  });

  it('keeps a draft of its own when the journal cannot take the text', () => {
    const s = setup(false);
    s.type('journal full');
    s.saver.journalFailed();
    expect(JSON.parse(s.draft()!).content).toBe('journal full');
  });
});

describe('saving with a confirmation the store already passed', () => {
  it('writes the text unconfirmed when the store answers with its newer record unwritten', async () => {
    const { IDBFactory } = await import('fake-indexeddb');
    const { BrowserNoteStore } = await import('../store/browser-note-store');
    const store = new BrowserNoteStore('', { indexedDB: new IDBFactory() });
    await store.writeNote(ID, 'server text at 8', false, 8);
    const timers = new FakeTimers();
    const text = 'text that was the server one at 7';
    const saver = new NoteSaver({
      timers,
      note: () => ({ activeId: ID, folderMode: false, writeActive: (t, c) => store.writeNote(ID, t, false, c), noteWritten: () => undefined }),
      editorText: () => text,
      sync: () => ({ confirmedRevision: () => 7, editorSaved: async () => undefined, isLive: () => false, hasSyncedNote: () => true, syncNow: async () => undefined }),
      drafts: new Drafts(new MemoryStorage(), '', 'this-page', ''),
      warning: { show: () => undefined, hide: () => undefined },
      draftWritten: () => undefined,
    });
    saver.edited();
    expect(await saver.save()).toBe(true);
    const stored = await store.readNote(ID);
    expect(stored?.content).toBe(text);
    expect(stored?.confirmedRev).toBeUndefined();
  });
});
