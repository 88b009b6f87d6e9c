// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { Editor } from '../editor/editor';
import { convertLegacyNoteId, createNoteId } from '../store/note-id';
import { startApp, WELCOME_NOTE, type App, type AppEnvironment, type ShellSyncCallbacks, type ShellSyncClient } from './app';
import { PlainTextEditor } from './editor-surface';
import { activeNoteKey } from './storage-keys';
import { MemoryStore } from './test-support';
import { realTimers } from './timers';

const ACTIVE_NOTE_KEY = activeNoteKey('');

let root: HTMLElement;
beforeEach(() => {
  localStorage.clear();
  document.body.replaceChildren();
  root = document.createElement('div');
  document.body.appendChild(root);
});

/** Starts the app on a memory store, with the plain editor unless `overrides` says otherwise. */
function start(store: MemoryStore, overrides: Partial<AppEnvironment> = {}): Promise<App> {
  return startApp(root, {
    storage: localStorage,
    timers: realTimers,
    nativeShell: false,
    createNoteStore: () => store,
    createEditor: (options) => new PlainTextEditor(options),
    writeClipboard: async () => undefined,
    matchMedia: (q) => window.matchMedia(q),
    ...overrides,
  });
}

const warning = () => root.querySelector<HTMLElement>('.zelvaquip-warning')!;
const titles = () => [...root.querySelectorAll('.zelvaquip-row-title')].map((e) => e.textContent);

describe('page start', () => {
  it('writes the welcome note into a new local vault and shows it alone', async () => {
    const store = new MemoryStore('');
    const app = await start(store);
    expect(titles()).toEqual(['Welcome to Zelva Quip']);
    expect(app.activeEditor.getText()).toBe(WELCOME_NOTE);
    expect(localStorage.getItem(ACTIVE_NOTE_KEY)).toBe(app.activeId);
  });

  it('takes typing at once on a first start: vim keys are off until asked for', async () => {
    const app = await start(new MemoryStore(''), { createEditor: (options) => new Editor(options) });
    const editor = app.activeEditor as Editor;
    editor.setText('', { line: 0, col: 0 });
    editor.handleKeyDown(new KeyboardEvent('keydown', { key: 'Escape' }));
    editor.handleTextInput('x');
    expect(editor.getText()).toBe('x');
  });

  it('opens an empty, unwritten note in a new account vault', async () => {
    localStorage.setItem('zelvaquip:syncConfig:v1', JSON.stringify({ serverUrl: 'https://sync.zelvaquip.app/', vaultKey: 'v', token: 't', email: '' }));
    const store = new MemoryStore('');
    const app = await start(store);
    expect(store.writes).toBe(0);
    expect(titles()).toEqual([]);
    expect(app.activeEditor.getText()).toBe('');
    expect(JSON.parse(localStorage.getItem('zelvaquip:syncConfig:v1')!).serverUrl).toBe('https://sync.zelvaquip.app');
  });

  it('selects a remembered note given in legacy form', async () => {
    const store = new MemoryStore('');
    const legacy = 'note-1700000000000-abc';
    await store.writeNote(convertLegacyNoteId('', legacy), '# Old one');
    await store.writeNote(createNoteId(), '# Newer');
    localStorage.setItem(ACTIVE_NOTE_KEY, legacy);
    const app = await start(store);
    expect(app.activeEditor.getText()).toBe('# Old one');
  });

  it('opens another note when the chosen one is deleted between listing and reading', async () => {
    const store = new MemoryStore('');
    const [older, newer] = [createNoteId(), createNoteId()];
    await store.writeNote(older, '# Older');
    await store.writeNote(newer, '# Newer');
    store.onRead = (id) => {
      if (id === newer) store.notes.delete(id);
    };
    const app = await start(store);
    expect(app.activeId).toBe(older);
    expect(app.activeEditor.getText()).toBe('# Older');
    expect(titles()).toEqual(['Older']);
  });

  it('fails on an unreadable sync configuration', async () => {
    localStorage.setItem('zelvaquip:syncConfig:v1', '{oops');
    await expect(start(new MemoryStore(''))).rejects.toThrow();
  });
});

describe('saving', () => {
  it('updates the saved note\'s row in place and keeps the other rows', async () => {
    const store = new MemoryStore('');
    for (let i = 0; i < 5; i++) await store.writeNote(createNoteId(), `# Note ${i}`);
    const app = await start(store);
    const before = [...root.querySelectorAll('.zelvaquip-row')];
    const area = root.querySelector('textarea')!;
    const lastId = before[4].getAttribute('data-id')!;
    await app.openNote(lastId);
    area.value = '# Renamed';
    area.dispatchEvent(new Event('input'));
    expect(await app.save()).toBe(true);
    const after = [...root.querySelectorAll('.zelvaquip-row')];
    expect(titles()[0]).toBe('Renamed');
    expect(after[0]).toBe(before[4]);
    expect(new Set(after)).toEqual(new Set(before));
    expect(store.notes.get(lastId)!.content).toBe('# Renamed');
  });
});

describe('sync and mirror hooks', () => {
  function fakeSync(live: boolean) {
    const calls: string[] = [];
    let callbacks: ShellSyncCallbacks | null = null;
    const client: ShellSyncClient = {
      start: () => calls.push('start'),
      stop: () => undefined,
      syncNow: async () => void calls.push('syncNow'),
      isLive: () => live,
      hasSyncedNote: () => true,
      confirmedRevision: () => undefined,
      editorSaved: async () => void calls.push('editorSaved'),
      deleteNote: async () => {
        throw new Error('Wait for sync before deleting');
      },
      history: async () => [],
    };
    return { calls, client, callbacks: () => callbacks!, set: (c: ShellSyncCallbacks) => (callbacks = c) };
  }

  async function startWith(store: MemoryStore, sync: ReturnType<typeof fakeSync> | null, mirror?: (h: (c: { scope: string; changedIds: string[] }) => void) => void) {
    if (sync) localStorage.setItem('zelvaquip:syncConfig:v1', JSON.stringify({ serverUrl: 'https://sync.zelvaquip.app', vaultKey: 'v', token: 't', email: '' }));
    return start(store, {
      createSyncClient: sync
        ? (_s, _o, callbacks) => {
            sync.set(callbacks);
            return sync.client;
          }
        : undefined,
      onMirrorChanged: mirror
        ? (handler) => {
            mirror(handler);
            return () => undefined;
          }
        : undefined,
    });
  }

  async function typeAndSave(app: App, text: string) {
    const area = root.querySelector('textarea')!;
    area.value = text;
    area.dispatchEvent(new Event('input'));
    expect(await app.save()).toBe(true);
  }

  it('starts a sync pass after each save only while the live channel is closed', async () => {
    for (const live of [false, true]) {
      const store = new MemoryStore('');
      await store.writeNote(createNoteId(), '# A');
      const sync = fakeSync(live);
      const app = await startWith(store, sync);
      await typeAndSave(app, '# A\nmore');
      expect(sync.calls.filter((c) => c === 'syncNow'), String(live)).toHaveLength(live ? 0 : 1);
      expect(sync.calls).toContain('editorSaved');
      expect(sync.callbacks().isDirty(app.activeId)).toBe(false);
    }
  });

  it('applies a remote edit to the open note only when it fits, and forwards local edits', async () => {
    const store = new MemoryStore('');
    await store.writeNote(createNoteId(), 'abc');
    const sync = fakeSync(true);
    const sent: unknown[] = [];
    sync.client.sendLocalOp = (id, op) => sent.push([id, op]);
    localStorage.setItem('zelvaquip:syncConfig:v1', JSON.stringify({ serverUrl: 'https://sync.zelvaquip.app', vaultKey: 'v', token: 't', email: '' }));
    localStorage.setItem('zelvaquip:vim', '0');
    const app = await start(store, {
      createEditor: (options) => new Editor(options),
      createSyncClient: (_s, _o, callbacks) => {
        sync.set(callbacks);
        return sync.client;
      },
    });
    const id = app.activeId;
    expect(sync.callbacks().onRemoteOp(createNoteId(), [3, 'x'], 'abc')).toBe(false);
    expect(sync.callbacks().onRemoteOp(id, [3, 'x'], 'not the text')).toBe(false);
    expect(sync.callbacks().onRemoteOp(id, [3, 'x'], 'abc')).toBe(true);
    expect(app.activeEditor.getText()).toBe('abcx');
    expect(app.dirty).toBe(true);
    (app.activeEditor as Editor).handleTextInput('!');
    expect(sent).toEqual([[id, ['!', 4]]]);
  });

  it('leaves a note in place when sync refuses its deletion', async () => {
    const store = new MemoryStore('');
    await store.writeNote(createNoteId(), '# A');
    const app = await startWith(store, fakeSync(true));
    const id = app.activeId;
    await app.deleteNote(id);
    expect(warning().textContent).toBe('Could not move note to Trash. Try again.');
    expect(titles()).toEqual(['A']);
    expect(store.notes.has(id)).toBe(true);
  });

  it('follows mirror changes of its own scope only, replacing the open note\'s text when the editor is clean', async () => {
    const store = new MemoryStore('');
    await store.writeNote(createNoteId(), '# A');
    let handler!: (c: { scope: string; changedIds: string[] }) => void;
    const app = await startWith(store, null, (h) => (handler = h));
    const id = app.activeId;
    await store.writeNote(id, '# A\nfrom the folder');
    handler({ scope: ':["other","x"]', changedIds: [id] });
    await new Promise((r) => setTimeout(r, 10));
    expect(app.activeEditor.getText()).toBe('# A');
    handler({ scope: '', changedIds: [id] });
    await new Promise((r) => setTimeout(r, 10));
    expect(app.activeEditor.getText()).toBe('# A\nfrom the folder');
    expect(app.dirty).toBe(false);
  });

  it('keeps typing saved while a mirror change\'s read of the open note was in flight', async () => {
    const store = new MemoryStore('');
    await store.writeNote(createNoteId(), '# A');
    let handler!: (c: { scope: string; changedIds: string[] }) => void;
    const app = await startWith(store, null, (h) => (handler = h));
    await app.refreshCache();
    const id = app.activeId;
    await store.writeNote(id, '# A\nfrom the folder');
    // Every read answers with the note as it was when asked; the second one is held.
    let release!: () => void;
    const gate = new Promise<void>((ok) => (release = ok));
    let reads = 0;
    store.readNote = async (rid) => {
      const asked = store.notes.get(rid) ?? null;
      if (rid === id && ++reads === 2) await gate;
      return asked;
    };
    handler({ scope: '', changedIds: [id] });
    await new Promise((r) => setTimeout(r, 10));
    expect(reads).toBe(2);
    await typeAndSave(app, '# A\nmine');
    release();
    await new Promise((r) => setTimeout(r, 10));
    expect(store.notes.get(id)!.content).toBe('# A\nmine');
    expect(app.activeEditor.getText()).toBe('# A\nmine');
  });

  it('keeps saves and deletions made while a mirror change was being listed, and stays on the open note', async () => {
    const store = new MemoryStore('');
    const other = createNoteId();
    const gone = createNoteId();
    await store.writeNote(gone, '# Gone');
    await store.writeNote(other, '# Other');
    let handler!: (c: { scope: string; changedIds: string[] }) => void;
    const app = await startWith(store, null, (h) => (handler = h));
    await app.refreshCache();
    await app.newNote();
    const fresh = app.activeId;
    // The listing answers with the vault as it was when asked, once the gate opens.
    let release!: () => void;
    const gate = new Promise<void>((ok) => (release = ok));
    const list = store.listNotes.bind(store);
    store.listNotes = async () => {
      const asked = await list();
      await gate;
      return asked;
    };
    handler({ scope: '', changedIds: [other] });
    await typeAndSave(app, '# Fresh');
    await app.deleteNote(gone);
    release();
    await new Promise((r) => setTimeout(r, 10));
    expect(app.activeId).toBe(fresh);
    expect(app.activeEditor.getText()).toBe('# Fresh');
    expect(titles()).toEqual(['Fresh', 'Other']);
  });

  it('offers what was typed during a deletion of the open note in its Undo', async () => {
    const store = new MemoryStore('');
    await store.writeNote(createNoteId(), '# Other');
    await store.writeNote(createNoteId(), '# A');
    const app = await startWith(store, null);
    const id = app.activeId;
    let release!: () => void;
    const gate = new Promise<void>((ok) => (release = ok));
    const remove = store.deleteNote.bind(store);
    store.deleteNote = async (rid) => {
      await gate;
      await remove(rid);
    };
    const deleting = app.deleteNote(id);
    await new Promise((r) => setTimeout(r, 0));
    await typeAndSave(app, '# A\ntyped meanwhile');
    release();
    await deleting;
    expect(store.notes.has(id)).toBe(false);
    root.querySelector<HTMLButtonElement>('.zelvaquip-toast-action')!.click();
    await new Promise((r) => setTimeout(r, 10));
    expect(app.activeEditor.getText()).toBe('# A\ntyped meanwhile');
    expect(titles()).toEqual(['A', 'Other']);
  });
});
