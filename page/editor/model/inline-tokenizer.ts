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

// Each group starts with a letter, number, "_" or "-"; combining marks may
// follow any character of it, so "#café" written with a combining accent
// and "#हिन्दी" are whole tags.
const TAG_NAME = /^[\p{L}\p{N}_-][\p{L}\p{N}\p{M}_-]*(?:\/[\p{L}\p{N}_-][\p{L}\p{N}\p{M}_-]*)*$/u;
const HAS_LETTER = /\p{L}/u;
const HEX_COLOUR = /^(?:[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;
const HAS_DIGIT = /[0-9]/;
const TAG_CHAR = /^[\p{L}\p{N}]$/u;
const TAG_CHAR_OR_MARK = /^[\p{L}\p{N}\p{M}]$/u;
const MAX_TAG_UNITS = 64;

/**
 * Whether a candidate tag (without "#") is accepted: word characters (and
 * combining marks after a group's first character) in groups separated by
 * single slashes, 1 to 64 code units, at least one letter, and not a
 * hexadecimal colour. The editor and the notes list both go by this rule.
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

/** The ASCII characters at which some rule may apply. */
const OPENS = new Uint8Array(128);
for (const ch of '\\`[#*_~=') OPENS[ch.charCodeAt(0)] = 1;

function isSpaceOrTab(unit: number): boolean {
  return unit === SPACE || unit === TAB;
}

function isAsciiWord(unit: number): boolean {
  return (
    (unit >= 0x30 && unit <= 0x39) || (unit >= 0x41 && unit <= 0x5a) || (unit >= 0x61 && unit <= 0x7a) || unit === UNDERSCORE
  );
}

/**
 * Code units of the tag character (letter, number, "_" or "-", or with
 * `markToo` a combining mark) at `i`, or 0.
 */
function tagCharWidth(text: string, i: number, end: number, markToo = false): number {
  const unit = text.charCodeAt(i);
  if (isAsciiWord(unit) || unit === 0x2d) return 1;
  if (unit < 0x80) return 0;
  const width = codePointWidthAt(text, i);
  if (i + width > end) return 0;
  return (markToo ? TAG_CHAR_OR_MARK : TAG_CHAR).test(text.slice(i, i + width)) ? width : 0;
}

// Scratch arrays reused by every call: tokenizing runs on every keystroke,
// and fresh arrays cost more than the scan itself. Calls never overlap (the
// tokenizer calls nothing that could call it again). Texts longer than the
// limit get arrays of their own, so one huge line does not pin its arrays.
const SCRATCH_LIMIT = 1 << 16;
let scratchBytes = new Uint8Array(1024);
const scratchInts = [0, 1, 2, 3, 4, 5].map(() => new Int32Array(1024));
const SLOT_SQUARE = 0;
const SLOT_PAREN = 1;
const SLOT_STACK = 2;
const SLOT_RUN_START = 3;
const SLOT_RUN_LEN = 4;
const SLOT_RUN_NEXT = 5;

function capacity(n: number): number {
  let size = 1024;
  while (size < n) size *= 2;
  return size;
}

function borrowBytes(n: number): Uint8Array {
  if (n > SCRATCH_LIMIT) return new Uint8Array(n);
  if (scratchBytes.length < n) scratchBytes = new Uint8Array(capacity(n));
  return scratchBytes;
}

function borrowInts(slot: number, n: number): Int32Array {
  if (n > SCRATCH_LIMIT) return new Int32Array(n);
  if (scratchInts[slot].length < n) scratchInts[slot] = new Int32Array(capacity(n));
  return scratchInts[slot];
}

interface BacktickRuns {
  start: Int32Array;
  len: Int32Array;
  /** The index of the next strictly longer run, or NONE. */
  nextLonger: Int32Array;
  count: number;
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
  private runs: BacktickRuns | null = null;

  constructor(readonly text: string) {}

  /** 1 where the character is taken by the backslash before it. */
  escaped(): Uint8Array {
    if (this.escapedFlags) return this.escapedFlags;
    const { text } = this;
    const flags = borrowBytes(text.length + 1);
    flags.fill(0, 0, text.length + 1);
    for (let i = 0; i < text.length; i++) {
      if (text.charCodeAt(i) === BACKSLASH && i + 1 < text.length) flags[++i] = 1;
    }
    this.escapedFlags = flags;
    return flags;
  }

  /** The partner of each unescaped opening bracket, or NONE; other entries are undefined. */
  matches(open: number): Int32Array {
    const square = open === OPEN_SQUARE;
    const cached = square ? this.squareMatch : this.parenMatch;
    if (cached) return cached;
    const close = square ? CLOSE_SQUARE : CLOSE_PAREN;
    const { text } = this;
    const escaped = this.escaped();
    const match = borrowInts(square ? SLOT_SQUARE : SLOT_PAREN, text.length);
    const stack = borrowInts(SLOT_STACK, text.length);
    let depth = 0;
    for (let i = 0; i < text.length; i++) {
      const unit = text.charCodeAt(i);
      if (unit === open && !escaped[i]) {
        match[i] = NONE;
        stack[depth++] = i;
      } else if (unit === close && depth > 0 && !escaped[i]) {
        match[stack[--depth]] = i;
      }
    }
    if (square) this.squareMatch = match;
    else this.parenMatch = match;
    return match;
  }

  /** Maximal backtick runs in order. */
  backtickRuns(): BacktickRuns {
    if (this.runs) return this.runs;
    const { text } = this;
    const n = text.length;
    const runs: BacktickRuns = {
      start: borrowInts(SLOT_RUN_START, n),
      len: borrowInts(SLOT_RUN_LEN, n),
      nextLonger: borrowInts(SLOT_RUN_NEXT, n),
      count: 0,
    };
    let count = 0;
    for (let i = 0; i < n; ) {
      if (text.charCodeAt(i) !== BACKTICK) {
        i++;
        continue;
      }
      let j = i + 1;
      while (j < n && text.charCodeAt(j) === BACKTICK) j++;
      runs.start[count] = i;
      runs.len[count] = j - i;
      count++;
      i = j;
    }
    const stack = borrowInts(SLOT_STACK, n);
    let depth = 0;
    for (let r = 0; r < count; r++) {
      runs.nextLonger[r] = NONE;
      while (depth > 0 && runs.len[stack[depth - 1]] < runs.len[r]) runs.nextLonger[stack[--depth]] = r;
      stack[depth++] = r;
    }
    runs.count = count;
    this.runs = runs;
    return runs;
  }
}

// Delimiters whose closing search is remembered, one slot each.
const CLOSE_BOLD_ITALIC_STAR = 0;
const CLOSE_BOLD_ITALIC_UNDERSCORE = 1;
const CLOSE_BOLD_STAR = 2;
const CLOSE_BOLD_UNDERSCORE = 3;
const CLOSE_STRIKE = 4;
const CLOSE_HIGHLIGHT = 5;
const CLOSE_ITALIC_STAR = 6;
const CLOSE_ITALIC_UNDERSCORE = 7;
const CLOSE_WIKI = 8;
const OPEN_SQUARE_ANY = 9;
const SEARCH_KINDS = 10;

const RUN_MARKER_TEXT = ['***', '___', '**', '__', '~~', '=='];
const RUN_MARKERS: Record<string, number> = {
  '***': CLOSE_BOLD_ITALIC_STAR,
  '___': CLOSE_BOLD_ITALIC_UNDERSCORE,
  '**': CLOSE_BOLD_STAR,
  '__': CLOSE_BOLD_UNDERSCORE,
  '~~': CLOSE_STRIKE,
  '==': CLOSE_HIGHLIGHT,
};

/** One scan over text[lo, hi) at one depth. */
class Scan {
  private readonly text: string;
  private readonly shift: number;
  private readonly tokens: InlineToken[] = [];
  /** Per search kind: the last `from` asked and its answer (see `nextMatch`). */
  private memo: number[] | null = null;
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
      if (unit >= 0x80 || !OPENS[unit]) {
        // Nothing opens here; step over the whole code point.
        pos += unit >= 0xd800 && unit <= 0xdbff ? codePointWidthAt(text, pos) : 1;
        continue;
      }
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

  /**
   * The first position at or after `from` where the closer of `kind` is.
   * Within one scan the `from` of one kind never decreases, so the last
   * answer stands until the query passes it, and every position is tested
   * at most once per kind: a line of openers that never close stays linear.
   */
  private nextMatch(kind: number, from: number): number {
    let memo = this.memo;
    if (!memo) {
      memo = this.memo = new Array<number>(2 * SEARCH_KINDS).fill(NONE);
    }
    const lastFrom = memo[2 * kind];
    const found = memo[2 * kind + 1];
    if (lastFrom !== NONE && from >= lastFrom && (found === NONE || found >= from)) {
      memo[2 * kind] = from;
      return found;
    }
    let result = NONE;
    for (let i = from; i < this.hi; i++) {
      if (this.closesAt(kind, i)) {
        result = i;
        break;
      }
    }
    memo[2 * kind] = from;
    memo[2 * kind + 1] = result;
    return result;
  }

  /** Whether the closer of `kind` stands at `i` (callers ensure i > lo). */
  private closesAt(kind: number, i: number): boolean {
    const { text, hi } = this;
    const unit = text.charCodeAt(i);
    switch (kind) {
      case CLOSE_WIKI:
        return unit === CLOSE_SQUARE && i + 1 < hi && text.charCodeAt(i + 1) === CLOSE_SQUARE;
      case OPEN_SQUARE_ANY:
        return unit === OPEN_SQUARE;
      case CLOSE_ITALIC_STAR:
      case CLOSE_ITALIC_UNDERSCORE: {
        // A lone marker that the walk from the opener reaches: runs of two
        // or more are stepped over whole, so a marker right after an
        // unescaped marker is never reached.
        const marker = kind === CLOSE_ITALIC_STAR ? STAR : UNDERSCORE;
        if (unit !== marker) return false;
        const escaped = this.shared.escaped();
        if (escaped[i]) return false;
        const before = text.charCodeAt(i - 1);
        if ((before === marker && !escaped[i - 1]) || isSpaceOrTab(before)) return false;
        if (i + 1 < hi) {
          const after = text.charCodeAt(i + 1);
          if (after === marker || (marker === UNDERSCORE && isAsciiWord(after))) return false;
        }
        return true;
      }
      default: {
        // Closing-run rule: the marker, not escaped, not after a space or tab.
        const marker = RUN_MARKER_TEXT[kind];
        return (
          unit === marker.charCodeAt(0) &&
          i + marker.length <= hi &&
          text.startsWith(marker, i) &&
          !this.shared.escaped()[i] &&
          !isSpaceOrTab(text.charCodeAt(i - 1))
        );
      }
    }
  }

  /** The code span's end, or minus the position after the opening run when there is none. */
  private codeSpan(pos: number): number {
    const runs = this.shared.backtickRuns();
    const count = runs.count;
    if (this.runCursor < 0) {
      // A nested scan starts in the middle of the text: find its first run.
      let low = 0;
      let high = count - 1;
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
    while (j !== NONE && j < count && runs.len[j] < n) j = runs.nextLonger[j];
    if (j === NONE || j >= count || runs.start[j] + n > this.hi) return -openEnd;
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
    const close = this.nextMatch(CLOSE_WIKI, from);
    if (close === NONE || close === from) return NONE;
    const open = this.nextMatch(OPEN_SQUARE_ANY, from);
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
        w = i < hi ? tagCharWidth(text, i, hi, true) : 0;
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
    const close = this.nextMatch(RUN_MARKERS[marker], contentStart + 1);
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
    const close = this.nextMatch(underscore ? CLOSE_ITALIC_UNDERSCORE : CLOSE_ITALIC_STAR, contentStart + 1);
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
