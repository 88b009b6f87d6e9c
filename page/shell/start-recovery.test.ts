import { describe, expect, it } from 'vitest';
import type { JournalEntry } from '../bridge/records';
import type { ListedDraft } from './drafts';
import { pickRecovery, recoveredText, type StoredActive } from './start-recovery';

const ID = '0190a000-0000-7000-8000-000000000001';
const OTHER = '0190a000-0000-7000-8000-000000000002';
const stored: StoredActive = { id: ID, content: 'saved text', rev: 4, updatedAt: 10_000 };
const journal = (content: string, baseRev: number, savedAt: number, id = ID): JournalEntry => ({ id, content, baseRev, seq: savedAt, savedAt });
const draft = (content: string, savedAt: number, id = ID): ListedDraft => ({ key: 'k' + savedAt, raw: 'r', draft: { id, content, savedAt, deleted: false } });

describe('picking unsaved text to put back into the active note', () => {
  const cases: { name: string; journal: JournalEntry[]; drafts: ListedDraft[]; want: string | null }[] = [
    { name: 'journal text typed on the stored revision', journal: [journal('saved text and more', 4, 11_000)], drafts: [], want: 'saved text and more' },
    { name: 'journal text overtaken by a later save', journal: [journal('older edit', 3, 9_000)], drafts: [], want: null },
    { name: 'journal text written after the save that raised the revision', journal: [journal('saved text, typed on', 3, 10_000)], drafts: [], want: 'saved text, typed on' },
    { name: 'journal text equal to what is stored', journal: [journal('saved text', 4, 11_000)], drafts: [], want: null },
    { name: 'another note', journal: [journal('elsewhere', 4, 11_000, OTHER)], drafts: [draft('elsewhere', 12_000, OTHER)], want: null },
    { name: 'a draft younger than the stored note', journal: [], drafts: [draft('from the browser', 12_000)], want: 'from the browser' },
    { name: 'a draft older than the stored note', journal: [], drafts: [draft('stale', 9_000)], want: null },
    { name: 'the newest of journal and draft', journal: [journal('journal', 4, 13_000)], drafts: [draft('draft', 12_000)], want: 'journal' },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const pick = pickRecovery(stored, c.journal, c.drafts);
      expect(pick && recoveredText(pick)).toBe(c.want);
    });
  }
});
