// Inline Markdown of one line or table cell as a flat list of tokens with
// exact column bounds for markers and content. A single left-to-right scan
// with fixed priorities (not a CommonMark delimiter algorithm).
//
// Linear time: every search for a closing delimiter is answered from
// structures built once per text (bracket pairs, backtick runs, escaped
// positions) or from a cursor per delimiter that only moves forward, so a
// line full of openers that never close costs one pass per rule instead of
// one pass per opener. The tokens are those the plain rules describe.

import { codePointWidthAt } from './code-point';
import { isWhiteSpaceCode, trimWhiteSpace } from './white-space';

/** Deepest nesting parsed; deeper text is one `text` token. */
export const MAX_INLINE_DEPTH = 6;

export type EmphasisType = 'bold-italic' | 'bold' | 'strike' | 'highlight' | 'italic';

interface TokenBase {
  /** Column of the first character, in the whole line. */
  startCol: number;
  /** Column just after the last character. */
  endCol: number;
}

export interface TextToken extends TokenBase {
  type: 'text';
  /** The characters of the run, escapes included. */
  text: string;
}

export interface CodeToken extends TokenBase {
  type: 'code';
  openEndCol: number;
  closeStartCol: number;
  /** The text between the backtick runs, untrimmed. */
  content: string;
}

export interface WikiLinkToken extends TokenBase {
  type: 'wikilink';
  targetStartCol: number;
  targetEndCol: number;
  /** Only with a pipe: from after the pipe to "]]". */
  aliasStartCol?: number;
  aliasEndCol?: number;
  /** Trimmed target. */
  target: string;
  /** Trimmed alias, or the target when there is none or it is empty. */
  display: string;
}

export interface LinkToken extends TokenBase {
  type: 'link';
  labelStartCol: number;
  labelEndCol: number;
  urlStartCol: number;
  urlEndCol: number;
  label: string;
  url: string;
}

export interface TagToken extends TokenBase {
  type: 'tag';
  /** Without "#", lower case. */
  tag: string;
}

export interface EmphasisToken extends TokenBase {
  type: EmphasisType;
  openEndCol: number;
  closeStartCol: number;
  children: InlineToken[];
}

/** Invariant: the tokens of one list tile their text in order; no `text` token is empty. */
export type InlineToken = TextToken | CodeToken | WikiLinkToken | LinkToken | TagToken | EmphasisToken;

/**
 * The tokens of `text`, with `firstCol` added to every column. At a depth
 * above MAX_INLINE_DEPTH the whole text is one `text` token (none if empty).
 */
export function tokenizeInline(text: string, firstCol = 0, depth = 0): InlineToken[] {
  if (depth > MAX_INLINE_DEPTH) {
    return text.length === 0 ? [] : [{ type: 'text', startCol: firstCol, endCol: firstCol + text.length, text }];
  }
  const shared = new SharedScan(text);
  return new Scan(shared, 0, text.length, firstCol, depth).run();
}

const TAG_NAME = /^[\p{L}\p{N}_-]+(?:\/[\p{L}\p{N}_-]+)*$/u;
const HAS_LETTER = /\p{L}/u;
const HEX_COLOUR = /^(?:[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;
const HAS_DIGIT = /[0-9]/;
const TAG_CHAR = /^[\p{L}\p{N}]$/u;
const MAX_TAG_UNITS = 64;

/**
 * Whether a candidate tag (without "#") is accepted: word characters in
 * groups separated by single slashes, 1 to 64 code units, at least one
 * letter, and not a hexadecimal colour.
 */
export function isValidTag(tag: string): boolean {
  if (tag.length < 1 || tag.length > MAX_TAG_UNITS) return false;
  if (!TAG_NAME.test(tag) || !HAS_LETTER.test(tag)) return false;
  return !(HEX_COLOUR.test(tag) && HAS_DIGIT.test(tag));
}

const BACKSLASH = 0x5c;
const BACKTICK = 0x60;
const OPEN_SQUARE = 0x5b;
const CLOSE_SQUARE = 0x5d;
const OPEN_PAREN = 0x28;
const CLOSE_PAREN = 0x29;
const HASH = 0x23;
const STAR = 0x2a;
const UNDERSCORE = 0x5f;
const TILDE = 0x7e;
const EQUALS = 0x3d;
const SPACE = 0x20;
const TAB = 0x09;
const SLASH = 0x2f;
const PIPE = 0x7c;
const NONE = -1;

function isSpaceOrTab(unit: number): boolean {
  return unit === SPACE || unit === TAB;
}

function isAsciiWord(unit: number): boolean {
  return (
    (unit >= 0x30 && unit <= 0x39) || (unit >= 0x41 && unit <= 0x5a) || (unit >= 0x61 && unit <= 0x7a) || unit === UNDERSCORE
  );
}

/** Code units of the tag character (letter, number, "_" or "-") at `i`, or 0. */
function tagCharWidth(text: string, i: number, end: number): number {
  const unit = text.charCodeAt(i);
  if (isAsciiWord(unit) || unit === 0x2d) return 1;
  if (unit < 0x80) return 0;
  const width = codePointWidthAt(text, i);
  if (i + width > end) return 0;
  return TAG_CHAR.test(text.slice(i, i + width)) ? width : 0;
}

/**
 * Facts about the whole text that every nested scan can share: a nested
 * scan's text begins right after an emphasis marker, never after a
 * backslash, so escapes read from its start agree with escapes read from
 * the start of the whole text, and a bracket's partner found in the whole
 * text is its partner inside the nested text whenever it lies inside it.
 */
class SharedScan {
  private escapedFlags: Uint8Array | null = null;
  private squareMatch: Int32Array | null = null;
  private parenMatch: Int32Array | null = null;
  private runs: { start: Int32Array; len: Int32Array; nextLonger: Int32Array; count: number } | null = null;

  constructor(readonly text: string) {}

  /** 1 where the character is taken by the backslash before it. */
  escaped(): Uint8Array {
    if (this.escapedFlags) return this.escapedFlags;
    const { text } = this;
    const flags = new Uint8Array(text.length + 1);
    for (let i = 0; i < text.length; i++) {
      if (text.charCodeAt(i) === BACKSLASH && i + 1 < text.length) flags[++i] = 1;
    }
    this.escapedFlags = flags;
    return flags;
  }

  /** The partner of each unescaped opening bracket, or NONE. */
  matches(open: number): Int32Array {
    const cached = open === OPEN_SQUARE ? this.squareMatch : this.parenMatch;
    if (cached) return cached;
    const close = open === OPEN_SQUARE ? CLOSE_SQUARE : CLOSE_PAREN;
    const { text } = this;
    const escaped = this.escaped();
    const match = new Int32Array(text.length).fill(NONE);
    const stack: number[] = [];
    for (let i = 0; i < text.length; i++) {
      if (escaped[i]) continue;
      const unit = text.charCodeAt(i);
      if (unit === open) stack.push(i);
      else if (unit === close && stack.length > 0) match[stack.pop() as number] = i;
    }
    if (open === OPEN_SQUARE) this.squareMatch = match;
    else this.parenMatch = match;
    return match;
  }

  /** Maximal backtick runs, and for each the next run that is strictly longer. */
  backtickRuns(): { start: Int32Array; len: Int32Array; nextLonger: Int32Array; count: number } {
    if (this.runs) return this.runs;
    const { text } = this;
    const starts: number[] = [];
    const lens: number[] = [];
    for (let i = 0; i < text.length; ) {
      if (text.charCodeAt(i) !== BACKTICK) {
        i++;
        continue;
      }
      let j = i + 1;
      while (j < text.length && text.charCodeAt(j) === BACKTICK) j++;
      starts.push(i);
      lens.push(j - i);
      i = j;
    }
    const count = starts.length;
    const nextLonger = new Int32Array(count).fill(NONE);
    const stack: number[] = [];
    for (let r = 0; r < count; r++) {
      while (stack.length > 0 && lens[stack[stack.length - 1]] < lens[r]) nextLonger[stack.pop() as number] = r;
      stack.push(r);
    }
    this.runs = { start: Int32Array.from(starts), len: Int32Array.from(lens), nextLonger, count };
    return this.runs;
  }
}

/**
 * The answer to "first position at or after `from` where the predicate
 * holds" for queries whose `from` never decreases: the last answer is
 * reused until the query passes it, so the positions are tested once.
 */
class ForwardSearch {
  private lastFrom = Number.MAX_SAFE_INTEGER;
  private found = NONE;

  constructor(
    private readonly end: number,
    private readonly test: (i: number) => boolean,
  ) {}

  next(from: number): number {
    if (from >= this.lastFrom && (this.found === NONE || this.found >= from)) {
      this.lastFrom = from;
      return this.found;
    }
    this.lastFrom = from;
    for (let i = from; i < this.end; i++) {
      if (this.test(i)) return (this.found = i);
    }
    return (this.found = NONE);
  }
}

type CloserKey = '***' | '___' | '**' | '__' | '~~' | '==' | '*' | '_' | ']]' | '[';

/** One scan over text[lo, hi) at one depth. */
class Scan {
  private readonly text: string;
  private readonly shift: number;
  private readonly tokens: InlineToken[] = [];
  private readonly searches = new Map<CloserKey, ForwardSearch>();
  private runCursor = -1;
  private pending: number;

  constructor(
    private readonly shared: SharedScan,
    private readonly lo: number,
    private readonly hi: number,
    firstCol: number,
    private readonly depth: number,
  ) {
    this.text = shared.text;
    this.shift = firstCol - lo;
    this.pending = lo;
  }

  run(): InlineToken[] {
    const { text, hi } = this;
    let pos = this.lo;
    while (pos < hi) {
      const unit = text.charCodeAt(pos);
      let end = NONE;
      switch (unit) {
        case BACKSLASH:
          if (pos + 1 < hi) {
            pos += 1 + codePointWidthAt(text, pos + 1);
            continue;
          }
          break;
        case BACKTICK: {
          const code = this.codeSpan(pos);
          if (code < 0) {
            pos = -code;
            continue;
          }
          end = code;
          break;
        }
        case OPEN_SQUARE:
          end = this.wikiLink(pos);
          if (end === NONE) end = this.link(pos);
          break;
        case HASH:
          end = this.tag(pos);
          break;
        case STAR:
        case UNDERSCORE:
          end = this.emphasis(pos, unit === STAR ? '***' : '___', 'bold-italic');
          if (end === NONE) end = this.emphasis(pos, unit === STAR ? '**' : '__', 'bold');
          if (end === NONE) end = this.italic(pos, unit);
          break;
        case TILDE:
          end = this.emphasis(pos, '~~', 'strike');
          break;
        case EQUALS:
          end = this.emphasis(pos, '==', 'highlight');
          break;
      }
      if (end === NONE) {
        pos += codePointWidthAt(text, pos);
      } else {
        pos = end;
        this.pending = end;
      }
    }
    this.flushText(hi);
    return this.tokens;
  }

  private col(i: number): number {
    return i + this.shift;
  }

  private flushText(upTo: number): void {
    if (upTo > this.pending) {
      this.tokens.push({
        type: 'text',
        startCol: this.col(this.pending),
        endCol: this.col(upTo),
        text: this.text.slice(this.pending, upTo),
      });
    }
  }

  /** Emits the pending text before `start`, then the token. */
  private emit(start: number, token: InlineToken): void {
    this.flushText(start);
    this.tokens.push(token);
  }

  private search(key: CloserKey, test: (i: number) => boolean): ForwardSearch {
    let s = this.searches.get(key);
    if (!s) {
      s = new ForwardSearch(this.hi, test);
      this.searches.set(key, s);
    }
    return s;
  }

  /** The code span's end, or minus the position after the opening run when there is none. */
  private codeSpan(pos: number): number {
    const runs = this.shared.backtickRuns();
    if (this.runCursor < 0) {
      // A nested scan starts in the middle of the text: find its first run.
      let low = 0;
      let high = runs.count - 1;
      while (low < high) {
        const mid = (low + high) >> 1;
        if (runs.start[mid] + runs.len[mid] <= pos) low = mid + 1;
        else high = mid;
      }
      this.runCursor = low;
    }
    while (runs.start[this.runCursor] + runs.len[this.runCursor] <= pos) this.runCursor++;
    const r = this.runCursor;
    const openEnd = Math.min(runs.start[r] + runs.len[r], this.hi);
    const n = openEnd - pos;
    // The first later run of at least n backticks: runs skipped by a jump
    // are no longer than the run jumped from, which is already too short.
    let j = r + 1;
    while (j !== NONE && j < runs.count && runs.len[j] < n) j = runs.nextLonger[j];
    if (j === NONE || j >= runs.count || runs.start[j] + n > this.hi) return -openEnd;
    const closeStart = runs.start[j];
    const end = closeStart + n;
    this.emit(pos, {
      type: 'code',
      startCol: this.col(pos),
      endCol: this.col(end),
      openEndCol: this.col(openEnd),
      closeStartCol: this.col(closeStart),
      content: this.text.slice(openEnd, closeStart),
    });
    return end;
  }

  private wikiLink(pos: number): number {
    const { text, hi } = this;
    if (pos + 1 >= hi || text.charCodeAt(pos + 1) !== OPEN_SQUARE) return NONE;
    const from = pos + 2;
    const close = this.search(']]', (i) => text.charCodeAt(i) === CLOSE_SQUARE && i + 1 < hi && text.charCodeAt(i + 1) === CLOSE_SQUARE).next(from);
    if (close === NONE || close === from) return NONE;
    const open = this.search('[', (i) => text.charCodeAt(i) === OPEN_SQUARE).next(from);
    if (open !== NONE && open < close) return NONE;
    let pipe = NONE;
    for (let i = from; i < close; i++) {
      if (text.charCodeAt(i) === PIPE) {
        pipe = i;
        break;
      }
    }
    const end = close + 2;
    const targetEnd = pipe === NONE ? close : pipe;
    const target = trimWhiteSpace(text.slice(from, targetEnd));
    const token: WikiLinkToken = {
      type: 'wikilink',
      startCol: this.col(pos),
      endCol: this.col(end),
      targetStartCol: this.col(from),
      targetEndCol: this.col(targetEnd),
      target,
      display: target,
    };
    if (pipe !== NONE) {
      token.aliasStartCol = this.col(pipe + 1);
      token.aliasEndCol = this.col(close);
      const alias = trimWhiteSpace(text.slice(pipe + 1, close));
      if (alias !== '') token.display = alias;
    }
    this.emit(pos, token);
    return end;
  }

  private link(pos: number): number {
    const { text, hi } = this;
    const labelEnd = this.shared.matches(OPEN_SQUARE)[pos];
    if (labelEnd === NONE || labelEnd >= hi || labelEnd === pos + 1) return NONE;
    const paren = labelEnd + 1;
    if (paren >= hi || text.charCodeAt(paren) !== OPEN_PAREN) return NONE;
    const urlEnd = this.shared.matches(OPEN_PAREN)[paren];
    if (urlEnd === NONE || urlEnd >= hi) return NONE;
    const end = urlEnd + 1;
    this.emit(pos, {
      type: 'link',
      startCol: this.col(pos),
      endCol: this.col(end),
      labelStartCol: this.col(pos + 1),
      labelEndCol: this.col(labelEnd),
      urlStartCol: this.col(paren + 1),
      urlEndCol: this.col(urlEnd),
      label: text.slice(pos + 1, labelEnd),
      url: text.slice(paren + 1, urlEnd),
    });
    return end;
  }

  private tag(pos: number): number {
    const { text, hi } = this;
    if (pos > this.lo && !isWhiteSpaceCode(text.charCodeAt(pos - 1))) return NONE;
    let i = pos + 1;
    let w = i < hi ? tagCharWidth(text, i, hi) : 0;
    if (w === 0) return NONE;
    for (;;) {
      while (w > 0) {
        i += w;
        w = i < hi ? tagCharWidth(text, i, hi) : 0;
      }
      if (i + 1 < hi && text.charCodeAt(i) === SLASH && (w = tagCharWidth(text, i + 1, hi)) > 0) {
        i += 1;
        continue;
      }
      break;
    }
    if (i < hi && text.charCodeAt(i) === SLASH) return NONE;
    const candidate = text.slice(pos + 1, i);
    if (!isValidTag(candidate)) return NONE;
    this.emit(pos, { type: 'tag', startCol: this.col(pos), endCol: this.col(i), tag: candidate.toLowerCase() });
    return i;
  }

  /** Rules for the two- and three-character markers (closing-run rule). */
  private emphasis(pos: number, marker: '***' | '___' | '**' | '__' | '~~' | '==', type: EmphasisType): number {
    const { text, hi } = this;
    const len = marker.length;
    const contentStart = pos + len;
    if (contentStart >= hi || !text.startsWith(marker, pos) || isSpaceOrTab(text.charCodeAt(contentStart))) return NONE;
    const escaped = this.shared.escaped();
    const close = this.search(
      marker,
      (i) => i + len <= hi && text.startsWith(marker, i) && !escaped[i] && !isSpaceOrTab(text.charCodeAt(i - 1)),
    ).next(contentStart + 1);
    if (close === NONE) return NONE;
    return this.emitEmphasis(pos, type, contentStart, close, close + len);
  }

  /** Rule for a single "*" or "_" (single-marker rule). */
  private italic(pos: number, marker: number): number {
    const { text, hi } = this;
    const contentStart = pos + 1;
    if (contentStart >= hi) return NONE;
    const next = text.charCodeAt(contentStart);
    if (isSpaceOrTab(next) || next === marker) return NONE;
    const underscore = marker === UNDERSCORE;
    if (underscore && pos > this.lo && isAsciiWord(text.charCodeAt(pos - 1))) return NONE;
    const escaped = this.shared.escaped();
    // A candidate is a lone marker that the walk from the opener reaches:
    // runs of two or more are stepped over whole, so a marker directly
    // after an unescaped marker is never reached.
    const close = this.search(underscore ? '_' : '*', (i) => {
      if (text.charCodeAt(i) !== marker || escaped[i]) return false;
      const before = text.charCodeAt(i - 1);
      if (before === marker && !escaped[i - 1]) return false;
      if (isSpaceOrTab(before)) return false;
      if (i + 1 < hi) {
        const after = text.charCodeAt(i + 1);
        if (after === marker) return false;
        if (underscore && isAsciiWord(after)) return false;
      }
      return true;
    }).next(contentStart + 1);
    if (close === NONE) return NONE;
    return this.emitEmphasis(pos, 'italic', contentStart, close, close + 1);
  }

  private emitEmphasis(pos: number, type: EmphasisType, contentStart: number, closeStart: number, end: number): number {
    const children =
      this.depth + 1 > MAX_INLINE_DEPTH
        ? plainText(this.text, contentStart, closeStart, this.col(contentStart))
        : new Scan(this.shared, contentStart, closeStart, this.col(contentStart), this.depth + 1).run();
    this.emit(pos, {
      type,
      startCol: this.col(pos),
      endCol: this.col(end),
      openEndCol: this.col(contentStart),
      closeStartCol: this.col(closeStart),
      children,
    });
    return end;
  }
}

function plainText(text: string, from: number, to: number, col: number): InlineToken[] {
  return to > from ? [{ type: 'text', startCol: col, endCol: col + (to - from), text: text.slice(from, to) }] : [];
}
