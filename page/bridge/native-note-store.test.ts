import { describe, expect, it } from 'vitest';
import { bridgeCall } from './contract';
import { fakeRuntime } from './fake-runtime';
import { NativeNoteStore } from './native-note-store';

const SCOPE = ':["https://sync.example","vault-1"]';
const ID = '01890a5d-ac96-774b-bcce-b302099a8057';
const NOTE = { id: ID, title: 'T', content: '# T\nx', rev: 3, createdAt: 1, updatedAt: 2, deletedAt: null };

function setup() {
  const runtime = fakeRuntime();
  const store = new NativeNoteStore(SCOPE, bridgeCall((name, ...args) => runtime.call(name, ...args)));
  return { runtime, store };
}

describe('NativeNoteStore', () => {
  it.each([
    ['listNotes', (s: NativeNoteStore) => s.listNotes(), 'Vault.List', [SCOPE]],
    ['readNote', (s: NativeNoteStore) => s.readNote(ID), 'Vault.Read', [SCOPE, ID]],
    ['writeNote', (s: NativeNoteStore) => s.writeNote(ID, '  ## Heading\nbody'), 'Vault.Write', [SCOPE, ID, 'Heading', '  ## Heading\nbody', false]],
    ['forced writeNote, confirmation dropped', (s: NativeNoteStore) => s.writeNote(ID, '', true, 7), 'Vault.Write', [SCOPE, ID, 'Untitled', '', true]],
    ['deleteNote without a base', (s: NativeNoteStore) => s.deleteNote(ID), 'Vault.Delete', [SCOPE, ID, 0]],
    ['deleteNote with a base', (s: NativeNoteStore) => s.deleteNote(ID, 12), 'Vault.Delete', [SCOPE, ID, 12]],
    ['pendingDeletes', (s: NativeNoteStore) => s.pendingDeletes(), 'Vault.Pending', [SCOPE]],
    ['history', (s: NativeNoteStore) => s.history(), 'Vault.History', [SCOPE]],
    ['readSyncState, no scope', (s: NativeNoteStore) => s.readSyncState('sync:k'), 'Vault.ReadSyncState', ['sync:k']],
    ['writeSyncState, no scope', (s: NativeNoteStore) => s.writeSyncState('sync:k', 'v'), 'Vault.WriteSyncState', ['sync:k', 'v']],
    ['writeSyncStates, no scope', (s: NativeNoteStore) => s.writeSyncStates([['a', '1'], ['b', '2']]), 'Vault.WriteSyncStates', [['a', 'b'], ['1', '2']]],
  ] as const)('%s calls %s', async (_name, run, method, args) => {
    const { runtime, store } = setup();
    // Every method but a write answers null when it has nothing to say.
    runtime.answer(method, () => (method === 'Vault.Write' ? NOTE : null));
    await run(store);
    expect(runtime.calls).toEqual([{ name: method, args }]);
  });

  it('writes a batch in one call with the page\'s titles, and leaves every note alone on a native side without it', async () => {
    const { runtime, store } = setup();
    const writes = [{ id: ID, content: '# T\nx', confirmedRev: 4 }];
    await expect(store.writeNotes(writes, true)).resolves.toEqual([null]);
    await expect(store.writeNotes(writes)).rejects.toThrow('not bound');
    runtime.answer('Vault.WriteMany', () => [NOTE]);
    await expect(store.writeNotes(writes, true)).resolves.toEqual([NOTE]);
    expect(runtime.calls.at(-1)).toEqual({ name: 'Vault.WriteMany', args: [SCOPE, [{ id: ID, title: 'T', content: '# T\nx' }], true] });
  });

  it('passes the vault answers through', async () => {
    const { runtime, store } = setup();
    runtime.answer('Vault.Read', () => NOTE);
    runtime.answer('Vault.Write', () => NOTE);
    runtime.answer('Vault.List', () => [{ ...NOTE, content: '' }]);
    runtime.answer('Vault.Pending', () => [{ id: ID, deleteBaseRev: 4 }]);
    runtime.answer('Vault.History', () => [{ id: ID, content: 'old', savedAt: 5, deleted: false }]);
    expect(await store.readNote(ID)).toEqual(NOTE);
    expect(await store.writeNote(ID, NOTE.content)).toEqual(NOTE);
    expect((await store.listNotes())[0]).toMatchObject({ id: ID, title: 'T', rev: 3, updatedAt: 2 });
    expect(await store.pendingDeletes()).toEqual([{ id: ID, deleteBaseRev: 4 }]);
    expect(await store.history()).toEqual([{ id: ID, content: 'old', savedAt: 5, deleted: false }]);
  });

  it('turns empty answers into null or empty lists', async () => {
    const { runtime, store } = setup();
    for (const method of ['Vault.List', 'Vault.Pending', 'Vault.History', 'Vault.Read']) runtime.answer(method, () => null);
    runtime.answer('Vault.ReadSyncState', () => '');
    expect(await store.readSyncState('never written')).toBeNull();
    expect(await store.readNote(ID)).toBeNull();
    expect(await store.listNotes()).toEqual([]);
    expect(await store.pendingDeletes()).toEqual([]);
    expect(await store.history()).toEqual([]);
    runtime.answer('Vault.ReadSyncState', () => 'state');
    expect(await store.readSyncState('k')).toBe('state');
  });

  it('has no confirmNote and passes native errors on', async () => {
    const { runtime, store } = setup();
    expect('confirmNote' in store).toBe(false);
    runtime.answer('Vault.Write', () => {
      throw new Error('expected UUIDv7 note ID');
    });
    await expect(store.writeNote('bad', 'x')).rejects.toThrow('expected UUIDv7 note ID');
  });

  it.each([
    ['a write answered with nothing', 'Vault.Write', null, (s: NativeNoteStore) => s.writeNote(ID, 'x')],
    ['a note without its revision', 'Vault.Read', { ...NOTE, rev: undefined }, (s: NativeNoteStore) => s.readNote(ID)],
    ['a revision as text', 'Vault.Read', { ...NOTE, rev: '3' }, (s: NativeNoteStore) => s.readNote(ID)],
    ['a list element that is no note', 'Vault.List', [{ id: ID }], (s: NativeNoteStore) => s.listNotes()],
    ['a sync state that is no text', 'Vault.ReadSyncState', 5, (s: NativeNoteStore) => s.readSyncState('k')],
  ] as const)('refuses %s', async (_name, method, reply, run) => {
    const { runtime, store } = setup();
    runtime.answer(method, () => reply);
    await expect(run(store)).rejects.toThrow(`Unexpected reply from ${method}.`);
  });
});
