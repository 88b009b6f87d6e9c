// Classifies one Markdown line by itself, given only whether it lies inside
// a fenced code block. The editor never builds a document tree: the view,
// smart Enter and the commands all work from these per-line records.

import { tokenizeInline } from './inline-tokenizer';
import type { InlineToken } from './inline-tokenizer';
import { isWhiteSpaceCode, trimWhiteSpace } from './white-space';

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

function skipWhiteSpace(text: string, i: number): number {
  while (i < text.length && isWhiteSpaceCode(text.charCodeAt(i))) i++;
  return i;
}

function runEnd(text: string, i: number, unit: number): number {
  while (i < text.length && text.charCodeAt(i) === unit) i++;
  return i;
}

/** The ParsedLine of `text` and the state after it, given the state before it. */
export function classifyLine(text: string, before: BlockState): ClassifiedLine {
  const n = text.length;
  const lead = skipWhiteSpace(text, 0);
  const first = text.charCodeAt(lead);
  const fenceRun = first === BACKTICK || first === TILDE ? runEnd(text, lead, first) - lead : 0;

  if (before.inCodeBlock) {
    const closes =
      fenceRun >= 3 &&
      text[lead] === before.fenceChar &&
      fenceRun >= before.fenceLen &&
      skipWhiteSpace(text, lead + fenceRun) === n;
    if (closes) {
      return {
        parsed: extend(plain(text, 'code-fence-close'), { codeLang: before.codeLang, codeFence: text.slice(lead, lead + fenceRun) }),
        state: INITIAL_BLOCK_STATE,
      };
    }
    return { parsed: extend(plain(text, 'code-line'), { codeLang: before.codeLang }), state: before };
  }

  if (fenceRun >= 3) {
    const codeFence = text.slice(lead, lead + fenceRun);
    const codeLang = trimWhiteSpace(text.slice(lead + fenceRun));
    return {
      parsed: extend(plain(text, 'code-fence-open'), { codeLang, codeFence }),
      state: { inCodeBlock: true, fenceChar: text[lead], fenceLen: fenceRun, codeLang },
    };
  }
  const done = (parsed: ParsedLine): ClassifiedLine => ({ parsed, state: INITIAL_BLOCK_STATE });

  if (lead === n) return done(plain(text, 'empty'));

  const hashes = runEnd(text, 0, HASH);
  if (hashes >= 1 && hashes <= 6 && hashes < n && isWhiteSpaceCode(text.charCodeAt(hashes))) {
    return done(extend(content(text, 'heading', skipWhiteSpace(text, hashes)), { headingLevel: hashes }));
  }

  if (isRule(text, lead)) return done(plain(text, 'hr'));

  const image = matchImage(text, lead);
  if (image) return done(extend(plain(text, 'image'), { imageAlt: image.alt, imageSrc: image.src }));

  if (text[lead] === '>') {
    let i = lead;
    let depth = 0;
    while (text[i] === '>') {
      depth++;
      i++;
      if (i < n && isWhiteSpaceCode(text.charCodeAt(i))) i++;
    }
    return done(extend(content(text, 'blockquote', i), { quoteDepth: depth }));
  }

  const indent = Math.floor(lead / 2);
  const bullet = text[lead];
  if (bullet === '-' || bullet === '*' || bullet === '+') {
    const afterBullet = skipWhiteSpace(text, lead + 1);
    if (afterBullet > lead + 1) {
      const box = text[afterBullet + 1];
      if (
        text[afterBullet] === '[' &&
        (box === ' ' || box === 'x' || box === 'X') &&
        text[afterBullet + 2] === ']' &&
        afterBullet + 3 < n &&
        isWhiteSpaceCode(text.charCodeAt(afterBullet + 3))
      ) {
        return done(
          extend(content(text, 'task', skipWhiteSpace(text, afterBullet + 3)), {
            indent,
            bullet,
            checked: box !== ' ',
            checkboxCol: afterBullet + 1,
          }),
        );
      }
      return done(extend(content(text, 'ul', afterBullet), { indent, bullet }));
    }
  }

  let digits = lead;
  while (digits < n && text.charCodeAt(digits) >= 0x30 && text.charCodeAt(digits) <= 0x39) digits++;
  if (digits > lead && text[digits] === '.' && digits + 1 < n && isWhiteSpaceCode(text.charCodeAt(digits + 1))) {
    return done(extend(content(text, 'ol', skipWhiteSpace(text, digits + 1)), { indent, orderNumber: text.slice(lead, digits) }));
  }

  return done(content(text, 'paragraph', 0));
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
export function contentTokens(raw: string, start: number): InlineToken[] {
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

function content(raw: string, kind: LineKind, start: number): ParsedLine {
  return new ContentLine(raw, kind, start);
}

/** A copy of `parsed` with another kind, all other fields kept (tokens still found when read). */
export function withKind(parsed: ParsedLine, kind: LineKind): ParsedLine {
  if (parsed instanceof ContentLine) return Object.assign(new ContentLine(parsed.raw, kind, parsed.contentStartCol), parsed, { kind });
  return Object.assign(plain(parsed.raw, kind), parsed, { kind });
}

/** "-", "*" or "_" three or more times, white space allowed around each. */
function isRule(text: string, lead: number): boolean {
  const marker = text[lead];
  if (marker !== '-' && marker !== '*' && marker !== '_') return false;
  let count = 0;
  let i = lead;
  while (i < text.length) {
    if (text[i] === marker) {
      count++;
      i++;
    } else if (isWhiteSpaceCode(text.charCodeAt(i))) {
      i++;
    } else {
      return false;
    }
  }
  return count >= 3;
}

/** "![alt](target)" alone on the line; the target holds no ")" and no white space. */
function matchImage(text: string, lead: number): { alt: string; src: string } | null {
  if (text[lead] !== '!' || text[lead + 1] !== '[') return null;
  const altEnd = text.indexOf(']', lead + 2);
  if (altEnd < 0 || text[altEnd + 1] !== '(') return null;
  const srcStart = altEnd + 2;
  let i = srcStart;
  while (i < text.length && text[i] !== ')' && !isWhiteSpaceCode(text.charCodeAt(i))) i++;
  if (i === srcStart || text[i] !== ')') return null;
  if (skipWhiteSpace(text, i + 1) !== text.length) return null;
  return { alt: text.slice(lead + 2, altEnd), src: text.slice(srcStart, i) };
}
