import { describe, expect, it } from 'vitest';
import { Drafts, draftPrefix } from './drafts';
import { MemoryStorage } from './test-support';

const NOTE = '0190a000-0000-7000-8000-000000000001';
const ACCOUNT = ':["https://sync.example",";vault"]';

describe('emergency drafts', () => {
  it('lists earlier pages of the same scope only, never its own', () => {
    const storage = new MemoryStorage();
    new Drafts(storage, '', 'page-a', '').write(NOTE, 'local text', 5);
    new Drafts(storage, ACCOUNT, 'page-b', 'vault').write(NOTE, 'account text', 6);
    const local = new Drafts(storage, '', 'page-c', '');
    local.write(NOTE, 'mine', 7);
    expect(local.list().drafts.map((d) => d.draft.content)).toEqual(['local text']);
    const account = new Drafts(storage, ACCOUNT, 'page-d', 'vault');
    expect(account.list().drafts.map((d) => d.draft.content)).toEqual(['account text']);
  });

  it('skips an unreadable draft, keeps it stored, and lists the rest', () => {
    const storage = new MemoryStorage();
    storage.setItem(draftPrefix('') + 'broken', '{not json');
    storage.setItem(draftPrefix('') + 'odd', '{"content":42}');
    new Drafts(storage, '', 'page-a', '').write(NOTE, 'kept', 5);
    const listing = new Drafts(storage, '', 'page-b', '').list();
    expect(listing.drafts.map((d) => d.draft.content)).toEqual(['kept']);
    expect(listing.unreadable).toBe(2);
    expect(storage.getItem(draftPrefix('') + 'broken')).toBe('{not json');
  });

  it('converts a legacy id and writes the draft back converted', () => {
    const storage = new MemoryStorage();
    storage.setItem(draftPrefix('') + 'old', JSON.stringify({ id: 'note-1700000000000-abc', content: 't', savedAt: 1, deleted: false }));
    const [d] = new Drafts(storage, '', 'page', '').list().drafts;
    expect(d.draft.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7/);
    expect(JSON.parse(storage.getItem(draftPrefix('') + 'old')!).id).toBe(d.draft.id);
  });

  it('removes a restored draft only while it is unchanged, and clears its own after a save', () => {
    const storage = new MemoryStorage();
    new Drafts(storage, '', 'page-a', '').write(NOTE, 'v1', 1);
    const reader = new Drafts(storage, '', 'page-b', '');
    const [listed] = reader.list().drafts;
    storage.setItem(listed.key, JSON.stringify({ id: NOTE, content: 'v2', savedAt: 2, deleted: false }));
    expect(reader.removeIfUnchanged(listed)).toBe(false);
    const [again] = reader.list().drafts;
    expect(reader.removeIfUnchanged(again)).toBe(true);
    reader.write(NOTE, 'x', 3);
    reader.clearOwn();
    expect(storage.length).toBe(0);
  });
});
