import { describe, expect, it } from 'vitest';
import { createNoteId } from '../store/note-id';
import { NoteCacheFiller } from './note-cache-filler';
import { MemoryStore, openTestSession } from './test-support';

/** A session on the store with its cache filled once. */
async function filled(store: MemoryStore) {
  const harness = await openTestSession(store);
  const filler = new NoteCacheFiller({ target: () => harness.session, warn: (m) => harness.warnings.push(m), filled: () => undefined });
  await filler.fill();
  return { ...harness, filler };
}

describe('cache refresh', () => {
  async function vaultOfThree() {
    const store = new MemoryStore('');
    const ids = [createNoteId(), createNoteId(), createNoteId()];
    for (const [i, id] of ids.entries()) await store.writeNote(id, `# Note ${i}\nbody ${i}`);
    return { store, ids };
  }

  it('skips a note that disappears while the list is refreshed, whether its read gives nothing or fails', async () => {
    for (const mode of ['null', 'reject'] as const) {
      const { store, ids } = await vaultOfThree();
      const { session, filler, warnings } = await filled(store);
      session.cache.clear();
      store.onRead = (id) => {
        if (id !== ids[0]) return;
        store.notes.delete(id);
        if (mode === 'reject') throw new Error('note not found');
      };
      await filler.fill();
      expect(warnings, mode).toEqual([]);
      expect([...session.cache.keys()].sort()).toEqual([ids[1], ids[2]].sort());
    }
  });

  it('keeps text saved while a refresh read of the same note was in flight', async () => {
    const { store, ids } = await vaultOfThree();
    const { session, filler, type, saver } = await filled(store);
    await session.openNote(ids[0]);
    session.cache.delete(ids[0]);
    let release!: () => void;
    const gate = new Promise<void>((ok) => (release = ok));
    // The read sees the note as it was before the save below.
    const before = store.notes.get(ids[0])!;
    const read = store.readNote.bind(store);
    store.readNote = async (id) => (id === ids[0] ? gate.then(() => before) : read(id));
    const refresh = filler.fill();
    type('# Note 0\nnewer');
    expect(await saver.save()).toBe(true);
    release();
    await refresh;
    expect(session.cache.get(ids[0])!.content).toBe('# Note 0\nnewer');
  });

  it('warns when a listed note cannot be read', async () => {
    const { store, ids } = await vaultOfThree();
    const { session, filler, warnings } = await filled(store);
    session.cache.clear();
    store.onRead = (id) => {
      if (id === ids[1]) throw new Error('disk error');
    };
    await filler.fill();
    expect(warnings).toEqual(['Some notes could not be searched. Try again.']);
  });

  it('shares a running fill and runs it once more for a list replaced meanwhile', async () => {
    const { store, ids } = await vaultOfThree();
    const { session, filler } = await filled(store);
    session.cache.clear();
    let release!: () => void;
    const gate = new Promise<void>((ok) => (release = ok));
    const reads: string[] = [];
    store.onRead = async (id) => {
      reads.push(id);
      await gate;
    };
    const first = filler.fill();
    const late = createNoteId();
    session.noteWritten(await store.writeNote(late, '# Late'), '# Late');
    session.cache.delete(late);
    const second = filler.fill();
    expect(second).toBe(first);
    release();
    await second;
    expect(filler.filling).toBe(false);
    expect([...session.cache.keys()].sort()).toEqual([...ids, late].sort());
    expect(reads.filter((id) => id === late)).toEqual([late]);
  });
});
