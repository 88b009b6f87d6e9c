// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import type { JournalEntry } from '../bridge/records';
import { Editor } from '../editor/editor';
import { createNoteId } from '../store/note-id';
import { startApp, type App, type AppEnvironment } from './app';
import { CLOSE_QUESTION, type ClosingPort } from './close-prompt';
import { PlainTextEditor } from './editor-surface';
import { activeNoteKey } from './storage-keys';
import { RESTORED_UNSAVED } from './start-recovery';
import { MemoryStore } from './test-support';
import { realTimers } from './timers';
import type { JournalPort } from './typing-journal';

let root: HTMLElement;
beforeEach(() => {
  localStorage.clear();
  document.body.replaceChildren();
  root = document.createElement('div');
  document.body.appendChild(root);
});

/** The native journal in memory, with the calls it was sent. */
class MemoryJournal implements JournalPort {
  calls: string[] = [];
  constructor(public entries: JournalEntry[]) {}
  async append(_scope: string, id: string, content: string, baseRev: number, seq: number) {
    this.calls.push(`append rev${baseRev}`);
    this.entries = [...this.entries.filter((e) => e.id !== id), { id, content, baseRev, seq, savedAt: seq }];
    return null;
  }
  async clear(_scope: string, id: string, seq: number) {
    this.calls.push('clear');
    this.entries = this.entries.filter((e) => e.id !== id || e.seq > seq);
    return null;
  }
  async pending() {
    return this.entries;
  }
}

function start(store: MemoryStore, overrides: Partial<AppEnvironment>): Promise<App> {
  return startApp(root, {
    storage: localStorage,
    timers: realTimers,
    nativeShell: true,
    createNoteStore: () => store,
    createEditor: (options) => new Editor(options),
    writeClipboard: async () => undefined,
    matchMedia: (q) => window.matchMedia(q),
    ...overrides,
  });
}

const wait = (ms: number) => new Promise((ok) => setTimeout(ok, ms));
const toast = () => root.querySelector('.zelvaquip-toast-text')?.textContent;
const settingsLabel = () => root.querySelector('.zelvaquip-settings, [aria-label^="Settings"]')?.getAttribute('aria-label');

async function storeWithNote(content: string) {
  const store = new MemoryStore('');
  const id = createNoteId();
  await store.writeNote(id, content);
  localStorage.setItem(activeNoteKey(''), id);
  return { store, id };
}

describe('unsaved typing of an earlier run', () => {
  it('goes back into the same note as an undoable edit, is saved, and leaves the journal', async () => {
    const { store, id } = await storeWithNote('# Plan\nsaved');
    const journal = new MemoryJournal([{ id, content: '# Plan\nsaved and typed', baseRev: 1, seq: 50, savedAt: 50 }]);
    const app = await start(store, { journal });
    expect(app.activeEditor.getText()).toBe('# Plan\nsaved and typed');
    expect(toast()).toBe(RESTORED_UNSAVED);
    expect(store.notes.size).toBe(1);
    await wait(450);
    expect(store.notes.get(id)!.content).toBe('# Plan\nsaved and typed');
    expect(journal.entries).toEqual([]);
    expect(journal.calls).toEqual(['append rev1', 'clear']);
    (app.activeEditor as Editor).undo();
    expect(app.activeEditor.getText()).toBe('# Plan\nsaved');
  });

  it('stays a draft when the note was saved again after it was typed', async () => {
    const { store, id } = await storeWithNote('# Plan\nv1');
    await store.writeNote(id, '# Plan\nv2 from another device');
    const journal = new MemoryJournal([{ id, content: '# Plan\nv1 typed', baseRev: 1, seq: 50, savedAt: 50 }]);
    const app = await start(store, { journal });
    expect(app.activeEditor.getText()).toBe('# Plan\nv2 from another device');
    expect(settingsLabel()).toBe('Settings · Unsaved drafts available');
  });

  it('comes back from a browser draft in a plain browser too', async () => {
    const { store, id } = await storeWithNote('# Plan\nsaved');
    localStorage.setItem('zelvaquip:draft::earlier-page', JSON.stringify({ id, content: '# Plan\nsaved, then typed', savedAt: 1_900_000_000_000, deleted: false }));
    const app = await start(store, { nativeShell: false, createEditor: (options) => new PlainTextEditor(options) });
    expect(app.activeEditor.getText()).toBe('# Plan\nsaved, then typed');
    await wait(50);
    expect(store.notes.get(id)!.content).toBe('# Plan\nsaved, then typed');
    expect(localStorage.getItem('zelvaquip:draft::earlier-page')).toBeNull();
  });
});

describe('closing the window after a failed save', () => {
  it('holds the close while the save fails and asks before quitting', async () => {
    const { store } = await storeWithNote('# Plan');
    const held: boolean[] = [];
    let quits = 0;
    let requestClose = () => undefined as void;
    const closing: ClosingPort = {
      hold: async (h) => void held.push(h),
      quit: async () => void quits++,
      onCloseRequested: (handler) => void (requestClose = handler),
    };
    const app = await start(store, { closing, createEditor: (options) => new PlainTextEditor(options) });
    store.writeNote = () => Promise.reject(new Error('disk full'));
    (app.activeEditor as PlainTextEditor).setText('# Plan\ntyped while full');
    const area = root.querySelector('textarea')!;
    area.dispatchEvent(new Event('input'));
    await wait(400);
    expect(held).toEqual([true]);

    requestClose();
    const dialog = root.querySelector('.zelvaquip-close-prompt')!;
    expect(dialog.textContent).toContain(CLOSE_QUESTION);
    root.querySelector<HTMLButtonElement>('.zelvaquip-close-keep')!.click();
    expect(root.querySelector('.zelvaquip-close-prompt')).toBeNull();
    expect(quits).toBe(0);

    requestClose();
    root.querySelector<HTMLButtonElement>('.zelvaquip-close-quit')!.click();
    expect(quits).toBe(1);
  });
});
