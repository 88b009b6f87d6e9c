// Classifies one Markdown line by itself, given only whether it lies inside
// a fenced code block. The editor never builds a document tree: the view,
// smart Enter and the commands all work from these per-line records.

import { tokenizeInline } from './inline-tokenizer';
import type { InlineToken } from './inline-tokenizer';
import type { LineText } from './long-text';
import { isWhiteSpaceCode } from './white-space';

/** What one line hands to the next. */
export interface BlockState {
  /** The next line lies inside a fenced code block. */
  readonly inCodeBlock: boolean;
  /** "`" or "~" inside a block, else empty. */
  readonly fenceChar: string;
  readonly fenceLen: number;
  readonly codeLang: string;
}

export const INITIAL_BLOCK_STATE: BlockState = Object.freeze({ inCodeBlock: false, fenceChar: '', fenceLen: 0, codeLang: '' });

export function blockStatesEqual(a: BlockState, b: BlockState): boolean {
  return a === b || (a.inCodeBlock === b.inCodeBlock && a.fenceChar === b.fenceChar && a.fenceLen === b.fenceLen && a.codeLang === b.codeLang);
}

export type TableLineKind = 'table-header' | 'table-delimiter' | 'table-row';

export type LineKind =
  | 'code-fence-open'
  | 'code-line'
  | 'code-fence-close'
  | 'empty'
  | 'heading'
  | 'hr'
  | 'image'
  | 'blockquote'
  | 'task'
  | 'ul'
  | 'ol'
  | 'paragraph'
  | TableLineKind;

/** The classification of one line; optional fields belong to the kinds named. */
export interface ParsedLine {
  raw: string;
  kind: LineKind;
  /** Where the text content begins (0 where the kind has no marker). */
  contentStartCol: number;
  /** Inline tokens of the content; empty for code, empty, rule and image lines. */
  tokens: InlineToken[];
  /** heading: 1 to 6. */
  headingLevel?: number;
  /** image */
  imageAlt?: string;
  imageSrc?: string;
  /** blockquote: the number of ">" markers. */
  quoteDepth?: number;
  /** task, ul, ol: leading white-space characters divided by 2, rounded down. */
  indent?: number;
  /** task, ul: "-", "*" or "+". */
  bullet?: string;
  /** task */
  checked?: boolean;
  checkboxCol?: number;
  /** ol: the number as written. */
  orderNumber?: string;
  /** code lines and fences: the block's info text. */
  codeLang?: string;
  /** fences: this line's run of fence characters. */
  codeFence?: string;
}

export interface ClassifiedLine {
  parsed: ParsedLine;
  /** The state after the line. */
  state: BlockState;
}

export function isTableKind(kind: LineKind): kind is TableLineKind {
  return kind === 'table-header' || kind === 'table-delimiter' || kind === 'table-row';
}

export function isCodeKind(kind: LineKind): boolean {
  return kind === 'code-fence-open' || kind === 'code-line' || kind === 'code-fence-close';
}

const BACKTICK = 0x60;
const TILDE = 0x7e;
const HASH = 0x23;
const GREATER = 0x3e;
const DASH = 0x2d;
const STAR = 0x2a;
const PLUS = 0x2b;
const UNDERSCORE = 0x5f;
const OPEN_BRACKET = 0x5b;
const CLOSE_BRACKET = 0x5d;
const OPEN_PAREN = 0x28;
const CLOSE_PAREN = 0x29;
const BANG = 0x21;
const DOT = 0x2e;
const SPACE = 0x20;
const LOWER_X = 0x78;
const UPPER_X = 0x58;

function skipWhiteSpace(text: LineText, i: number): number {
  while (i < text.length && isWhiteSpaceCode(text.charCodeAt(i))) i++;
  return i;
}

/** The text from `from` to the end without white space at either end. */
function trimmedRest(text: LineText, from: number): string {
  let start = from;
  let end = text.length;
  while (start < end && isWhiteSpaceCode(text.charCodeAt(start))) start++;
  while (end > start && isWhiteSpaceCode(text.charCodeAt(end - 1))) end--;
  return text.slice(start, end);
}

function runEnd(text: LineText, i: number, unit: number): number {
  while (i < text.length && text.charCodeAt(i) === unit) i++;
  return i;
}

/**
 * The ParsedLine of `raw` and the state after it, given the state before
 * it. `text` is what is read: `raw` itself, or for a long line its chunks
 * (see long-text), so that classifying it reads only its first characters.
 */
export function classifyLine(raw: string, before: BlockState, text: LineText = raw): ClassifiedLine {
  const n = text.length;
  const lead = skipWhiteSpace(text, 0);
  const first = text.charCodeAt(lead);
  const fenceRun = first === BACKTICK || first === TILDE ? runEnd(text, lead, first) - lead : 0;

  if (before.inCodeBlock) {
    const closes =
      fenceRun >= 3 &&
      first === before.fenceChar.charCodeAt(0) &&
      fenceRun >= before.fenceLen &&
      skipWhiteSpace(text, lead + fenceRun) === n;
    if (closes) {
      return {
        parsed: extend(plain(raw, 'code-fence-close'), { codeLang: before.codeLang, codeFence: text.slice(lead, lead + fenceRun) }),
        state: INITIAL_BLOCK_STATE,
      };
    }
    return { parsed: extend(plain(raw, 'code-line'), { codeLang: before.codeLang }), state: before };
  }

  if (fenceRun >= 3) {
    const codeFence = text.slice(lead, lead + fenceRun);
    const codeLang = trimmedRest(text, lead + fenceRun);
    return {
      parsed: extend(plain(raw, 'code-fence-open'), { codeLang, codeFence }),
      state: { inCodeBlock: true, fenceChar: String.fromCharCode(first), fenceLen: fenceRun, codeLang },
    };
  }
  const done = (parsed: ParsedLine): ClassifiedLine => ({ parsed, state: INITIAL_BLOCK_STATE });

  if (lead === n) return done(plain(raw, 'empty'));

  const hashes = runEnd(text, 0, HASH);
  if (hashes >= 1 && hashes <= 6 && hashes < n && isWhiteSpaceCode(text.charCodeAt(hashes))) {
    return done(extend(content(raw, text, 'heading', skipWhiteSpace(text, hashes)), { headingLevel: hashes }));
  }

  if (isRule(text, lead)) return done(plain(raw, 'hr'));

  const image = matchImage(text, lead);
  if (image) return done(extend(plain(raw, 'image'), { imageAlt: image.alt, imageSrc: image.src }));

  if (first === GREATER) {
    let i = lead;
    let depth = 0;
    while (text.charCodeAt(i) === GREATER) {
      depth++;
      i++;
      if (i < n && isWhiteSpaceCode(text.charCodeAt(i))) i++;
    }
    return done(extend(content(raw, text, 'blockquote', i), { quoteDepth: depth }));
  }

  const indent = Math.floor(lead / 2);
  if (first === DASH || first === STAR || first === PLUS) {
    const bullet = String.fromCharCode(first);
    const afterBullet = skipWhiteSpace(text, lead + 1);
    if (afterBullet > lead + 1) {
      const box = text.charCodeAt(afterBullet + 1);
      if (
        text.charCodeAt(afterBullet) === OPEN_BRACKET &&
        (box === SPACE || box === LOWER_X || box === UPPER_X) &&
        text.charCodeAt(afterBullet + 2) === CLOSE_BRACKET &&
        afterBullet + 3 < n &&
        isWhiteSpaceCode(text.charCodeAt(afterBullet + 3))
      ) {
        return done(
          extend(content(raw, text, 'task', skipWhiteSpace(text, afterBullet + 3)), {
            indent,
            bullet,
            checked: box !== SPACE,
            checkboxCol: afterBullet + 1,
          }),
        );
      }
      return done(extend(content(raw, text, 'ul', afterBullet), { indent, bullet }));
    }
  }

  let digits = lead;
  while (digits < n && text.charCodeAt(digits) >= 0x30 && text.charCodeAt(digits) <= 0x39) digits++;
  if (digits > lead && text.charCodeAt(digits) === DOT && digits + 1 < n && isWhiteSpaceCode(text.charCodeAt(digits + 1))) {
    return done(extend(content(raw, text, 'ol', skipWhiteSpace(text, digits + 1)), { indent, orderNumber: text.slice(lead, digits) }));
  }

  return done(content(raw, text, 'paragraph', 0));
}

type KindFields = Omit<ParsedLine, 'raw' | 'kind' | 'contentStartCol' | 'tokens'>;

// Assigns the kind's own fields onto the fresh base record. (Object spread
// would read better but is several times slower in V8 for these shapes,
// and a whole note is classified when it opens.)
function extend(parsed: ParsedLine, fields: KindFields): ParsedLine {
  return Object.assign(parsed, fields);
}


function plain(raw: string, kind: LineKind): ParsedLine {
  return { raw, kind, contentStartCol: 0, tokens: [] };
}

/**
 * Lines longer than this are plain text to the editor: their content is one
 * `text` token, whatever markers it holds. A line that long is data rather
 * than prose (a pasted log, a minified file, an exported table row), and
 * drawing thousands of formatted tokens on every keystroke would block typing.
 */
export const PLAIN_LINE_LENGTH = 4_000;

/** The tokens of a line's content from `start`, one plain run for an overlong line. */
export function contentTokens(raw: LineText, start: number): InlineToken[] {
  if (raw.length > PLAIN_LINE_LENGTH) {
    return start < raw.length ? [{ type: 'text', startCol: start, endCol: raw.length, text: raw.slice(start) }] : [];
  }
  return tokenizeInline(raw.slice(start), start);
}

// The tokens are found when first read: the line model classifies every
// line of a note when it opens, but only the lines drawn need their tokens.
// (A class rather than an object with a getter: a note's worth of these is
// made at every open, and this shape is several times cheaper to make.)
class ContentLine {
  #tokens: InlineToken[] | null = null;
  constructor(
    public raw: string,
    public kind: LineKind,
    public contentStartCol: number,
  ) {}

  get tokens(): InlineToken[] {
    return (this.#tokens ??= contentTokens(this.raw, this.contentStartCol));
  }

  set tokens(tokens: InlineToken[]) {
    this.#tokens = tokens;
  }
}

/** A long line's content, whose one plain token is read from its chunks rather than from its whole string. */
class LongContentLine extends ContentLine {
  #ownTokens: InlineToken[] | null = null;
  constructor(
    raw: string,
    kind: LineKind,
    contentStartCol: number,
    readonly text: LineText,
  ) {
    super(raw, kind, contentStartCol);
  }

  override get tokens(): InlineToken[] {
    return (this.#ownTokens ??= contentTokens(this.text, this.contentStartCol));
  }

  override set tokens(tokens: InlineToken[]) {
    this.#ownTokens = tokens;
  }
}

function content(raw: string, text: LineText, kind: LineKind, start: number): ParsedLine {
  return text === raw ? new ContentLine(raw, kind, start) : new LongContentLine(raw, kind, start, text);
}

/** A copy of `parsed` with another kind, all other fields kept (tokens still found when read). */
export function withKind(parsed: ParsedLine, kind: LineKind): ParsedLine {
  if (parsed instanceof LongContentLine) return Object.assign(new LongContentLine(parsed.raw, kind, parsed.contentStartCol, parsed.text), parsed, { kind });
  if (parsed instanceof ContentLine) return Object.assign(new ContentLine(parsed.raw, kind, parsed.contentStartCol), parsed, { kind });
  return Object.assign(plain(parsed.raw, kind), parsed, { kind });
}

/** "-", "*" or "_" three or more times, white space allowed around each. */
function isRule(text: LineText, lead: number): boolean {
  const marker = text.charCodeAt(lead);
  if (marker !== DASH && marker !== STAR && marker !== UNDERSCORE) return false;
  let count = 0;
  let i = lead;
  while (i < text.length) {
    const unit = text.charCodeAt(i);
    if (unit === marker) {
      count++;
      i++;
    } else if (isWhiteSpaceCode(unit)) {
      i++;
    } else {
      return false;
    }
  }
  return count >= 3;
}

/** "![alt](target)" alone on the line; the target holds no ")" and no white space. */
function matchImage(text: LineText, lead: number): { alt: string; src: string } | null {
  if (text.charCodeAt(lead) !== BANG || text.charCodeAt(lead + 1) !== OPEN_BRACKET) return null;
  let altEnd = lead + 2;
  while (altEnd < text.length && text.charCodeAt(altEnd) !== CLOSE_BRACKET) altEnd++;
  if (altEnd >= text.length || text.charCodeAt(altEnd + 1) !== OPEN_PAREN) return null;
  const srcStart = altEnd + 2;
  let i = srcStart;
  while (i < text.length && text.charCodeAt(i) !== CLOSE_PAREN && !isWhiteSpaceCode(text.charCodeAt(i))) i++;
  if (i === srcStart || text.charCodeAt(i) !== CLOSE_PAREN) return null;
  if (skipWhiteSpace(text, i + 1) !== text.length) return null;
  return { alt: text.slice(lead + 2, altEnd), src: text.slice(srcStart, i) };
}
