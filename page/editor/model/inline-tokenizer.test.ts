import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { splitsSurrogatePair } from './code-point';
import { isValidTag, MAX_INLINE_DEPTH, tokenizeInline } from './inline-tokenizer';
import type { InlineToken } from './inline-tokenizer';

// fast-check prints the seed and the shrunk case of a failure; FC_SEED replays it.
const seed = Number(process.env.FC_SEED ?? 20261217);

/** Compact picture of a token list: type:start-end, children in brackets. */
function shape(tokens: InlineToken[]): string {
  return tokens
    .map((t) => {
      const base = `${t.type}:${t.startCol}-${t.endCol}`;
      return 'children' in t ? `${base}(${shape(t.children)})` : base;
    })
    .join(' ');
}

describe('tokenizeInline', () => {
  it.each([
    ['**bold** and *it*', 'bold:0-8(text:2-6) text:8-13 italic:13-17(text:14-16)'],
    ['snake_case_word', 'text:0-15'],
    ['_a_', 'italic:0-3(text:1-2)'],
    ['a*b*c', 'text:0-1 italic:1-4(text:2-3) text:4-5'],
    ['** x**', 'text:0-6'],
    ['**x **', 'text:0-6'],
    ['``a`b``', 'code:0-7'],
    ['```', 'text:0-3'],
    ['*a **b** c*', 'italic:0-11(text:1-3 bold:3-8(text:5-6) text:8-10)'],
    ['**a *b* c**', 'bold:0-11(text:2-4 italic:4-7(text:5-6) text:7-9)'],
    ['\\*not*', 'text:0-6'],
    ['***x***', 'bold-italic:0-7(text:3-4)'],
    ['***a**', 'bold:0-6(text:2-4)'],
    ['~~s~~ ==h==', 'strike:0-5(text:2-3) text:5-6 highlight:6-11(text:8-9)'],
    ['[](u)', 'text:0-5'],
    ['[[]]', 'text:0-4'],
    ['[[a[b]]', 'text:0-7'],
    ['![a](b)', 'text:0-1 link:1-7'],
    ['a#b', 'text:0-3'],
    ['x `*a*` *b*', 'text:0-2 code:2-7 text:7-8 italic:8-11(text:9-10)'],
    ['*a `b* c`', 'italic:0-6(text:1-5) text:6-9'],
    ['*a\\**', 'italic:0-5(text:1-4)'],
    ['*a\\***', 'text:0-6'],
    ['[a\\[](u)', 'link:0-8'],
    ['**a\\**b**', 'bold:0-9(text:2-7)'],
  ])('%s', (text, expected) => {
    expect(shape(tokenizeInline(text))).toBe(expected);
  });

  it('reports the fields of code spans, links and wiki links', () => {
    expect(tokenizeInline('``a`b``', 10)).toEqual([
      { type: 'code', startCol: 10, endCol: 17, openEndCol: 12, closeStartCol: 15, content: 'a`b' },
    ]);
    expect(tokenizeInline('[a](b(c)d)')).toEqual([
      { type: 'link', startCol: 0, endCol: 10, labelStartCol: 1, labelEndCol: 2, urlStartCol: 4, urlEndCol: 9, label: 'a', url: 'b(c)d' },
    ]);
    expect(tokenizeInline('[[ Note | Alias ]]')).toEqual([
      {
        type: 'wikilink', startCol: 0, endCol: 18, targetStartCol: 2, targetEndCol: 8,
        aliasStartCol: 9, aliasEndCol: 16, target: 'Note', display: 'Alias',
      },
    ]);
    expect(tokenizeInline('[[a|]]')[0]).toMatchObject({ type: 'wikilink', target: 'a', display: 'a', aliasStartCol: 4, aliasEndCol: 4 });
    expect(tokenizeInline('[[ b ]]')[0]).not.toHaveProperty('aliasStartCol');
  });

  it('finds tags by the tag rule', () => {
    const tags = (text: string) => tokenizeInline(text).flatMap((t) => (t.type === 'tag' ? [t.tag] : []));
    expect(tags('#tag #ff00aa #abcdef #2024 #a/b #a/ #x.y')).toEqual(['tag', 'abcdef', 'a/b', 'x']);
    expect(tags('#Ünïcode #日本 #Tag_x-1')).toEqual(['ünïcode', '日本', 'tag_x-1']);
    expect(tags('#' + 'a'.repeat(64))).toHaveLength(1);
    expect(tags('#' + 'a'.repeat(65))).toEqual([]);
    expect(tags('x\u00a0#nbsp a#b')).toEqual(['nbsp']);
    // Combining marks belong to a tag after its first character (of each group).
    expect(tags('#हिन्दी #cafe\u0301s #x² #\u0301x #a/\u0301b #a/b\u0301')).toEqual(['हिन्दी', 'cafe\u0301s', 'x²', 'a/b\u0301']);
  });

  it.each([
    ['a', true], ['a/b', true], ['1a', true], ['abcdef', true], ['ff00aa', false], ['ff00aa00', false],
    ['2024', false], ['', false], ['a'.repeat(64), true], ['a'.repeat(65), false], ['a/', false], ['a b', false],
    ['cafe\u0301', true], ['\u0301a', false], ['a/\u0301b', false],
  ])('isValidTag(%j) is %s', (tag, valid) => {
    expect(isValidTag(tag)).toBe(valid);
  });

  it('stops parsing below the depth limit', () => {
    expect(tokenizeInline('**a** `b`', 3, MAX_INLINE_DEPTH + 1)).toEqual([{ type: 'text', startCol: 3, endCol: 12, text: '**a** `b`' }]);
    expect(tokenizeInline('', 0, MAX_INLINE_DEPTH + 1)).toEqual([]);
    expect(shape(tokenizeInline('*a*', 0, MAX_INLINE_DEPTH))).toBe('italic:0-3(text:1-2)');
    // Children of a depth-6 token lie at depth 7: plain text, markers and all.
    expect(shape(tokenizeInline('*a **b** c*', 0, MAX_INLINE_DEPTH))).toBe('italic:0-11(text:1-10)');
    expect(shape(tokenizeInline('*a **b** c*', 0, MAX_INLINE_DEPTH - 1))).toBe('italic:0-11(text:1-3 bold:3-8(text:5-6) text:8-10)');
  });

  it('keeps surrogate pairs whole', () => {
    expect(shape(tokenizeInline('\\😀*a*'))).toBe('text:0-3 italic:3-6(text:4-5)');
    expect(tokenizeInline('#😀a #𝒜b')).toEqual([
      { type: 'text', startCol: 0, endCol: 5, text: '#😀a ' },
      { type: 'tag', startCol: 5, endCol: 9, tag: '𝒜b' },
    ]);
  });

  it.each([
    [40, 3000],
    [400, 300],
  ])('matches the plain rules on random text of up to %i pieces', (maxLength, numRuns) => {
    fc.assert(
      fc.property(markdownish(maxLength), fc.integer({ min: 0, max: 50 }), (text, col) => {
        expect(tokenizeInline(text, col)).toEqual(referenceTokenize(text, col, 0));
      }),
      { seed, numRuns },
    );
  });

  it('tiles its text: every column in at most one marker or content, in order, pairs whole', () => {
    fc.assert(
      fc.property(markdownish(60), fc.integer({ min: 0, max: 9 }), (text, col) => {
        const tokens = tokenizeInline(text, col);
        expect(checkTiling(tokens, col, col + text.length, text, col)).toBe('');
      }),
      { seed, numRuns: 2000 },
    );
  });

  it('gives the same tokens on adversarial lines of unclosed openers', () => {
    for (const unit of ['**a ', '*a ', '_a ', '[a ', '[[a ', '`` a ', '~~a ', '==a ', '***a ', '[a](b ', '#a/ ']) {
      const text = unit.repeat(300);
      expect(tokenizeInline(text)).toEqual(referenceTokenize(text, 0, 0));
    }
  });
});

/** Text from a small alphabet of markers, so that tokens form often. */
function markdownish(maxLength: number): fc.Arbitrary<string> {
  const pieces = ['\ufeff', '\u0085', '\u00a0', '\ud83d', 'Ω', '٣', '*', '_', '~', '=', '`', '[', ']', '(', ')', '#', '\\', ' ', '\t', 'a', 'b', '1', '|', '/', '-', '!', '😀', 'é', '\u0301', '**', '[[', ']]', '~~', '==', '```', '\\*', '\\[', '\\_'];
  return fc.array(fc.constantFrom(...pieces), { maxLength }).map((p) => p.join(''));
}

/** '' when the tokens tile [from, to) in order, else a description of the fault. */
function checkTiling(tokens: InlineToken[], from: number, to: number, text: string, col0: number): string {
  let at = from;
  for (const t of tokens) {
    if (t.startCol !== at) return `gap or overlap at ${at}: ${JSON.stringify(t)}`;
    if (splitsSurrogatePair(text, t.startCol - col0)) return `token starts inside a surrogate pair at ${at}`;
    if (t.endCol <= t.startCol) return `empty token at ${at}`;
    if (t.type === 'text' && t.text !== text.slice(t.startCol - col0, t.endCol - col0)) return `text mismatch at ${at}`;
    if ('children' in t) {
      if (!(t.startCol < t.openEndCol && t.openEndCol < t.closeStartCol && t.closeStartCol < t.endCol)) return `bad markers at ${at}`;
      const inner = checkTiling(t.children, t.openEndCol, t.closeStartCol, text, col0);
      if (inner) return inner;
    }
    if (t.type === 'code' && !(t.startCol < t.openEndCol && t.openEndCol < t.closeStartCol && t.closeStartCol < t.endCol)) {
      return `bad code markers at ${at}`;
    }
    if (t.type === 'link' && !(t.labelStartCol === t.startCol + 1 && t.labelEndCol < t.urlStartCol && t.urlEndCol === t.endCol - 1)) {
      return `bad link bounds at ${at}`;
    }
    at = t.endCol;
  }
  return at === to || (tokens.length === 0 && from === to) ? '' : `ends at ${at}, not ${to}`;
}

// The rules as plainly written, with naive searches: quadratic, but the
// meaning that the fast tokenizer must reproduce.
function referenceTokenize(text: string, first: number, depth: number): InlineToken[] {
  if (depth > MAX_INLINE_DEPTH) return text ? [{ type: 'text', startCol: first, endCol: first + text.length, text }] : [];
  const n = text.length;
  const tokens: InlineToken[] = [];
  let pos = 0;
  let pending = 0;
  const flush = (upTo: number) => {
    if (upTo > pending) tokens.push({ type: 'text', startCol: first + pending, endCol: first + upTo, text: text.slice(pending, upTo) });
  };
  const isSpaceTab = (ch: string | undefined) => ch === ' ' || ch === '\t';
  const asciiWord = (ch: string | undefined) => ch !== undefined && /[A-Za-z0-9_]/.test(ch);
  const matching = (from: number, open: string, close: string): number => {
    let count = 0;
    for (let i = from; i < n; i++) {
      if (text[i] === '\\') {
        i++;
        continue;
      }
      if (text[i] === open) count++;
      else if (text[i] === close && --count === 0) return i;
    }
    return -1;
  };
  const closingRun = (marker: string, start: number): number => {
    if (start >= n || isSpaceTab(text[start])) return -1;
    for (let i = start; i < n; i++) {
      if (text[i] === '\\') {
        i++;
        continue;
      }
      if (i > start && text.startsWith(marker, i) && !isSpaceTab(text[i - 1])) return i;
    }
    return -1;
  };
  const closingSingle = (marker: string, start: number): number => {
    let i = start;
    while (i < n) {
      if (text[i] === '\\') {
        i += 2;
        continue;
      }
      if (text[i] === marker) {
        let j = i;
        while (j < n && text[j] === marker) j++;
        if (j - i >= 2) {
          i = j;
          continue;
        }
        if (i > start && !isSpaceTab(text[i - 1]) && !(marker === '_' && asciiWord(text[i + 1]))) return i;
      }
      i++;
    }
    return -1;
  };
  const emph = (type: InlineToken['type'], start: number, openEnd: number, close: number, end: number): InlineToken =>
    ({
      type, startCol: first + start, endCol: first + end, openEndCol: first + openEnd, closeStartCol: first + close,
      children: referenceTokenize(text.slice(openEnd, close), first + openEnd, depth + 1),
    }) as InlineToken;
  while (pos < n) {
    const ch = text[pos];
    if (ch === '\\' && pos + 1 < n) {
      pos += 2;
      continue;
    }
    let token: InlineToken | null = null;
    let end = -1;
    if (ch === '`') {
      let m = pos;
      while (m < n && text[m] === '`') m++;
      const close = text.indexOf('`'.repeat(m - pos), m);
      if (close < 0 || close === m) {
        pos = m;
        continue;
      }
      end = close + m - pos;
      token = { type: 'code', startCol: first + pos, endCol: first + end, openEndCol: first + m, closeStartCol: first + close, content: text.slice(m, close) };
    }
    if (!token && text.startsWith('[[', pos)) {
      const close = text.indexOf(']]', pos + 2);
      if (close > pos + 2 && !text.slice(pos + 2, close).includes('[')) {
        const inner = text.slice(pos + 2, close);
        const pipe = inner.indexOf('|');
        const trim = (t: string) => t.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, '');
        const target = trim(pipe < 0 ? inner : inner.slice(0, pipe));
        const alias = pipe < 0 ? '' : trim(inner.slice(pipe + 1));
        end = close + 2;
        const w: InlineToken = {
          type: 'wikilink', startCol: first + pos, endCol: first + end, targetStartCol: first + pos + 2,
          targetEndCol: first + (pipe < 0 ? close : pos + 2 + pipe), target, display: alias || target,
        };
        if (pipe >= 0) Object.assign(w, { aliasStartCol: first + pos + 3 + pipe, aliasEndCol: first + close });
        token = w;
      }
    }
    if (!token && ch === '[') {
      const m = matching(pos, '[', ']');
      if (m > pos + 1 && text[m + 1] === '(') {
        const pm = matching(m + 1, '(', ')');
        if (pm > 0) {
          end = pm + 1;
          token = {
            type: 'link', startCol: first + pos, endCol: first + end, labelStartCol: first + pos + 1, labelEndCol: first + m,
            urlStartCol: first + m + 2, urlEndCol: first + pm, label: text.slice(pos + 1, m), url: text.slice(m + 2, pm),
          };
        }
      }
    }
    if (!token && ch === '#' && (pos === 0 || /\p{White_Space}/u.test(text[pos - 1]))) {
      const m = /^[\p{L}\p{N}_-][\p{L}\p{N}\p{M}_-]*(?:\/[\p{L}\p{N}_-][\p{L}\p{N}\p{M}_-]*)*/u.exec(text.slice(pos + 1));
      if (m) {
        const after = text.slice(pos + 1 + m[0].length);
        if ((after === '' || !/^[\p{L}\p{N}_/-]/u.test(after)) && isValidTag(m[0])) {
          end = pos + 1 + m[0].length;
          token = { type: 'tag', startCol: first + pos, endCol: first + end, tag: m[0].toLowerCase() };
        }
      }
    }
    for (const [marker, type] of [['***', 'bold-italic'], ['___', 'bold-italic'], ['**', 'bold'], ['__', 'bold'], ['~~', 'strike'], ['==', 'highlight']] as const) {
      if (token || !text.startsWith(marker, pos)) continue;
      const close = closingRun(marker, pos + marker.length);
      if (close >= 0) {
        end = close + marker.length;
        token = emph(type, pos, pos + marker.length, close, end);
      }
    }
    if (!token && (ch === '*' || ch === '_')) {
      const next = text[pos + 1];
      if (next !== undefined && !isSpaceTab(next) && next !== ch && !(ch === '_' && asciiWord(text[pos - 1]))) {
        const close = closingSingle(ch, pos + 1);
        if (close >= 0) {
          end = close + 1;
          token = emph('italic', pos, pos + 1, close, end);
        }
      }
    }
    if (token) {
      flush(pos);
      tokens.push(token);
      pos = pending = end;
    } else {
      pos++;
    }
  }
  flush(n);
  return tokens;
}
