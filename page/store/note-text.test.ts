import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { notePreview, noteTags, noteTitle } from './note-text';

describe('noteTitle', () => {
  it.each([
    ['heading mark on a padded line', '\n   \n  ## Groceries  \nmilk', 'Groceries'],
    ['seven marks are not a heading', '####### Deep', '####### Deep'],
    ['mark glued to a word stays', '#tag line', '#tag line'],
    ['blank text', '\n  \r\n\t\n', 'Untitled'],
    ['empty text', '', 'Untitled'],
    ['CR LF line ends', '\r\n# Title\r\nbody', 'Title'],
    ['a bare mark is kept', '##\nbody', '##'],
    ['six marks and a tab', '######\tSix', 'Six'],
  ])('%s', (_name, text, title) => {
    expect(noteTitle(text)).toBe(title);
  });

  it('cuts at 120 code units without splitting a surrogate pair', () => {
    expect(noteTitle('a'.repeat(200))).toBe('a'.repeat(120));
    const emoji = 'x' + '😀'.repeat(100);
    const title = noteTitle(emoji);
    expect(title.length).toBe(119);
    expect(title.endsWith('😀')).toBe(true);
  });

  it('is never empty and never longer than 120 units', () => {
    fc.assert(
      fc.property(fc.string({ unit: 'grapheme', maxLength: 300 }), (text) => {
        const title = noteTitle(text);
        expect(title.length).toBeGreaterThan(0);
        expect(title.length).toBeLessThanOrEqual(120);
        expect(title).toBe(title.trimStart());
      }),
      { seed: 7 },
    );
  });
});

describe('notePreview', () => {
  it('is empty for blank text and for a single line', () => {
    expect(notePreview('\n \n')).toBe('');
    expect(notePreview('# Only a title\n\n  \n')).toBe('');
  });

  it('reads a task line with emphasis, a link and a wiki link as plain words', () => {
    const text = '# Title\n- [x] **bold** [link text](https://example.com) [[Target|the label]]';
    expect(notePreview(text)).toBe('bold link text the label');
  });

  it.each([
    ['quote', '> quoted  words', 'quoted words'],
    ['ordered item', '12. twelfth', 'twelfth'],
    ['heading', '### Section', 'Section'],
    ['image alt text', 'see ![a cat](cat.png) here', 'see a cat here'],
    ['wiki link without label', 'go to [[Other note]]', 'go to Other note'],
    ['marks anywhere', '~~old~~ ==hl== `code` _it_ __b__', 'old hl code it b'],
    ['open task box', '* [ ] todo', 'todo'],
  ])('strips %s', (_name, line, expected) => {
    expect(notePreview(`Title\n${line}`)).toBe(expected);
  });

  it('joins lines with single spaces across CR, LF and CR LF', () => {
    expect(notePreview('Title\rone\r\n\r\ntwo\nthree')).toBe('one two three');
  });

  it('stops at exactly 140 code points and never ends in a space', () => {
    const words = Array.from({ length: 40 }, (_, i) => `line ${i} has words`).join('\n');
    const preview = notePreview(`Title\n${words}`);
    expect([...preview].length).toBe(140);
    expect(preview).toBe(preview.trimEnd());

    // The 140th character is the space between two lines: it is dropped.
    const exact = notePreview(`T\n${'a'.repeat(139)}\nbbb`);
    expect(exact).toBe('a'.repeat(139));
  });

  it('counts code points, not code units', () => {
    const preview = notePreview(`T\n${'😀'.repeat(200)}`);
    expect([...preview].length).toBe(140);
    expect(preview.length).toBe(280);
  });

  it('stays within 140 code points for any text', () => {
    fc.assert(
      fc.property(fc.string({ unit: 'grapheme', maxLength: 600 }), (text) => {
        const preview = notePreview(text);
        expect([...preview].length).toBeLessThanOrEqual(140);
        expect(preview).toBe(preview.trim());
      }),
      { seed: 11 },
    );
  });
});

describe('noteTags', () => {
  it.each([
    ['colour code with a digit', 'paint #ff0000 now', []],
    ['eight-digit colour', '#ff00aa80', []],
    ['digits only', 'issue #1234', []],
    ['eight hex letters', '#deadbeef', ['deadbeef']],
    ['nested with capitals', 'see #Work/Projects-2026 soon', ['work/projects-2026']],
    ['trailing slash', '#work/ and more', []],
    ['glued to a letter', 'a#tag', []],
    ['in a code span', 'use `#notatag` here', []],
    ['heading line', '## #topic', ['topic']],
    ['start of line and repeats', '#a #B #a', ['a', 'b']],
    ['link text and image', '[#x](u) ![#y](v) #z', ['z']],
    ['other scripts', '#日本語 #καλά #مرحبا_1', ['日本語', 'καλά', 'مرحبا_1']],
    ['followed by punctuation', '(#idea), #done.', ['done']],
    ['longer than 64 units', `#${'a'.repeat(65)} #${'b'.repeat(64)}`, ['b'.repeat(64)]],
    ['followed by a hyphen run', '#a-', ['a-']],
    // What the editor draws as a tag, and only that.
    ['after a quote marker', '>#idea', ['idea']],
    ['inside emphasis', '**#bold** ==#mark== *#it*', ['bold', 'mark', 'it']],
    ['in a table cell', '| a | b |\n| --- | --- |\n|#cell| x |', ['cell']],
    ['glued to a code span', '`x`#code', []],
    ['glued to a link', '[a](b)#link', []],
    ['in a wiki link', '[[#note]]', []],
    ['with a superscript number', '#x²', ['x²']],
    ['with combining marks', '#हिन्दी #cafe\u0301', ['हिन्दी', 'cafe\u0301']],
    ['starting with a combining mark', '#\u0301x', []],
  ])('%s', (_name, text, tags) => {
    expect(noteTags(text)).toEqual(tags);
  });

  it('skips fenced blocks and only closes on a long enough run of the same mark', () => {
    const text = [
      '#before',
      '````md',
      '#inside1',
      '```',
      '#inside2',
      '~~~~',
      '#inside3',
      '`````  ',
      '#after',
      '  ~~~',
      '#tilde',
      '~~~ not a close',
      '~~~',
      '#last',
    ].join('\n');
    expect(noteTags(text)).toEqual(['before', 'after', 'last']);
  });

  it('gives distinct lower-case names no longer than 64 units for any text', () => {
    fc.assert(
      fc.property(
        fc.array(fc.constantFrom('#', 'a', 'Ä', '1', 'f', '/', '-', '_', ' ', '\n', '`', '[', ']', '(', ')'), {
          maxLength: 200,
        }),
        (chars) => {
          const tags = noteTags(chars.join(''));
          expect(new Set(tags).size).toBe(tags.length);
          for (const tag of tags) {
            expect(tag).toBe(tag.toLowerCase());
            expect(tag.length).toBeLessThanOrEqual(64);
            expect(tag).toMatch(/\p{L}/u);
          }
        },
      ),
      { seed: 3 },
    );
  });
});
