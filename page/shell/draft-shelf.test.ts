import { describe, expect, it } from 'vitest';
import { DraftShelf } from './draft-shelf';
import { Drafts } from './drafts';
import { MemoryStorage } from './test-support';

const ID = '0190a000-0000-7000-8000-000000000001';
const OTHER = '0190a000-0000-7000-8000-000000000002';

describe('the shelf of unsaved copies', () => {
  it('lists browser drafts and journal leftovers together, and discarding either forgets it where it is kept', () => {
    const storage = new MemoryStorage();
    storage.setItem('zelvaquip:draft::earlier', JSON.stringify({ id: ID, content: 'from storage', savedAt: 20, deleted: false }));
    const discarded: string[] = [];
    const shelf = new DraftShelf(new Drafts(storage, '', 'this-page', ''), { discard: (id, seq) => void discarded.push(`${id}#${seq}`) });
    shelf.setJournalled([
      { id: OTHER, content: 'from the journal', baseRev: 1, seq: 7, savedAt: 30 },
      { id: ID, content: 'older journal', baseRev: 1, seq: 5, savedAt: 10 },
    ]);
    expect(shelf.list().drafts.map((d) => d.draft.content)).toEqual(['from the journal', 'from storage', 'older journal']);

    expect(shelf.removeIfUnchanged(shelf.list().drafts[0])).toBe(true);
    expect(discarded).toEqual([`${OTHER}#7`]);
    expect(shelf.discardAll()).toBe(true);
    expect(discarded).toEqual([`${OTHER}#7`, `${ID}#5`]);
    expect(storage.getItem('zelvaquip:draft::earlier')).toBeNull();
    expect(shelf.list().drafts).toEqual([]);
  });
});
