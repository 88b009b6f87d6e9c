import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { findInsensitive, fold, snippetAt, splitHighlight } from './search';

describe('case-insensitive matching', () => {
  it.each([
    // text, query, expected matched original text
    ['İstanbul trip', 'stan', 'stan'],
    ['İstanbul trip', 'trip', 'trip'],
    ['Meet in İİİstanbul tomorrow', 'tomorrow', 'tomorrow'],
    ['İİ and KELVIN', 'kelvin', 'KELVIN'],
    ['Plain ASCII Text', 'ascii', 'ASCII'],
    ['emoji 😀 then Word', 'word', 'Word'],
  ])('maps the match in %j for %j back onto the original', (text, query, expected) => {
    const m = findInsensitive(text, query);
    expect(m).not.toBeNull();
    expect(text.slice(m!.start, m!.end)).toBe(expected);
  });

  it('widens a match that ends inside an expanded character to the whole character', () => {
    // "İ" lower-cases to "i" + U+0307; a query "i" matches its first half.
    const m = findInsensitive('İx', 'i');
    expect(m).toEqual({ start: 0, end: 1 });
  });

  it('keeps highlights on the matched characters after a length-changing prefix', () => {
    expect(splitHighlight('İİİ Zürich notes', 'zürich')).toEqual(['İİİ ', 'Zürich', ' notes']);
  });

  it('finds every occurrence a lower-cased search finds, at a position of the same text (property)', () => {
    const alphabet = fc.constantFrom('a', 'B', 'İ', 'ß', 'Σ', ' ', '\n', 'x', '😀');
    fc.assert(
      fc.property(fc.array(alphabet, { maxLength: 30 }), fc.array(fc.constantFrom('a', 'b', 'x'), { minLength: 1, maxLength: 3 }), (chars, q) => {
        const text = chars.join('');
        const query = q.join('');
        const m = findInsensitive(text, query);
        const lower = fold(text).lower;
        expect(m != null).toBe(lower.includes(query));
        if (m) expect(text.slice(m.start, m.end).toLowerCase()).toBe(query);
      }),
      { seed: 4242, verbose: true },
    );
  });
});

describe('snippets', () => {
  it('starts at the line start when the match is near it', () => {
    const text = 'Title\nbuy oat milk today\nmore';
    expect(snippetAt(text, findInsensitive(text, 'oat')!)).toBe('buy oat milk today');
  });

  it('starts 16 units before a match deep in a line, with an ellipsis', () => {
    const line = 'x'.repeat(40) + ' needle ' + 'y'.repeat(200);
    const m = findInsensitive(line, 'needle')!;
    const s = snippetAt(line, m);
    expect(s.startsWith('…')).toBe(true);
    expect(s).toBe('…' + ('x'.repeat(15) + ' needle ' + 'y'.repeat(200)).slice(0, 16 + 6 + 90).trim());
  });

  it('cuts the snippet at the right place when lower-casing changed the length before the match', () => {
    const text = 'İ'.repeat(30) + ' the needle is here';
    const m = findInsensitive(text, 'needle')!;
    expect(snippetAt(text, m)).toBe('…' + text.slice(m.start - 16).trim());
    expect(snippetAt(text, m)).toContain('the needle is here');
  });
});
