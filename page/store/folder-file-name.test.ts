import { describe, expect, it } from 'vitest';
import { folderFileName } from './folder-file-name';
import { parseUnicodeTable } from './unicode-table';

describe('folderFileName', () => {
  it.each([
    ['Hello, World! (draft)', 'hello-world-draft.md'],
    ['Weekly Review', 'weekly-review.md'],
    ['Über Café_Notes!', 'über-café_notes.md'],
    ['####### Seven', 'seven.md'],
    ['---', 'untitled.md'],
    ['', 'untitled.md'],
    ['  ', 'untitled.md'],
    ['...hidden', 'hidden.md'],
    ['-dash first', 'dash-first.md'],
    ['a/b\\c', 'a-b-c.md'],
    // The mirror's simple mapping, not the browser's full one: no combining
    // dot after "i", medial sigma at the end of a word.
    ['İstanbul', 'istanbul.md'],
    ['ΣΑΣ', 'σασ.md'],
    ['ǅungla', 'ǆungla.md'],
    ['Ⅻ chapter', 'ⅻ-chapter.md'],
    ['Cafe\u0301', 'cafe\u0301.md'],
    ['日本 メモ', '日本-メモ.md'],
    ['🎉 Party time', 'party-time.md'],
  ])('names %j %j like the desktop mirror', (title, name) => {
    expect(folderFileName(title)).toBe(name);
  });

  it('keeps the first 60 code points of the name', () => {
    expect(folderFileName('a'.repeat(80))).toBe(`${'a'.repeat(60)}.md`);
    expect(folderFileName('𝒜'.repeat(70))).toBe(`${'𝒜'.repeat(60)}.md`);
  });
});

describe('parseUnicodeTable', () => {
  it('reads word ranges and stepped lower-case runs', () => {
    const table = parseUnicodeTable('# comment\nw 0041 005A\ns 0020 0020\nl 0100 0104 2 1\nl 0041 005A 1 32\n');
    expect([0x41, 0x5a, 0x5b, 0x20].map(table.isWordChar)).toEqual([true, true, false, false]);
    expect([0x100, 0x101, 0x104, 0x106, 0x42].map(table.simpleLower)).toEqual([0x101, 0x101, 0x105, 0x106, 0x62]);
  });
});
