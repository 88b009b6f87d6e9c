import { describe, expect, it } from 'vitest';
import { formatFolderIndex, parseFolderIndex } from './folder-index';

const ID1 = '0189a5d0-0000-7000-8000-000000000001';
const ID2 = '0189a5d0-0000-7000-8000-000000000002';

describe('the folder index file', () => {
  it('accepts any JSON object text of valid members, in its order', () => {
    const text = `{"b.md":"${ID2}",\n"Sub/Note.MD":"${ID1}"}`;
    expect([...parseFolderIndex(text)]).toEqual([
      ['b.md', ID2],
      ['Sub/Note.MD', ID1],
    ]);
    expect(parseFolderIndex('{}').size).toBe(0);
  });

  it.each([
    ['null', 'Invalid .zelva index'],
    ['[]', 'Invalid .zelva index'],
    ['"a.md"', 'Invalid .zelva index'],
    [`{"a.txt":"${ID1}"}`, 'Invalid .zelva mapping'],
    [`{"notes\\\\a.md":"${ID1}"}`, 'Invalid .zelva mapping'],
    [`{".hidden/a.md":"${ID1}"}`, 'Invalid .zelva mapping'],
    [`{"a//b.md":"${ID1}"}`, 'Invalid .zelva mapping'],
    [`{"/a.md":"${ID1}"}`, 'Invalid .zelva mapping'],
    [`{"../a.md":"${ID1}"}`, 'Invalid .zelva mapping'],
    [`{"a.md":"${ID1.toUpperCase()}"}`, 'Invalid .zelva mapping'],
    [`{"a.md":7}`, 'Invalid .zelva mapping'],
    [`{"a.md":"${ID1}","b.md":"${ID1}"}`, 'Invalid .zelva mapping'],
  ])('refuses %s', (text, message) => {
    expect(() => parseFolderIndex(text)).toThrow(message);
  });

  it('is written with two-space indentation and one line feed, members as entered', () => {
    const ids = new Map([
      ['z.md', ID1],
      ['a.md', ID2],
    ]);
    expect(formatFolderIndex(ids)).toBe(`{\n  "z.md": "${ID1}",\n  "a.md": "${ID2}"\n}\n`);
    expect(formatFolderIndex(new Map())).toBe('{}\n');
    expect([...parseFolderIndex(formatFolderIndex(ids))]).toEqual([...ids]);
  });
});
