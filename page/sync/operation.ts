// The text algebra of live editing: operations over UTF-16 code units that
// can be applied, composed and transformed against concurrent ones.
//
// This module is pure and imports nothing, so the sync server can load the
// very same file and agree with every client on results and tie-breaks.
//
// Canonical form, kept by every function here that builds an operation:
//   - no component of zero size (retain or delete not above 0, empty insert);
//   - no two neighbours of the same kind;
//   - at any position an insert comes before a delete (an insert appended
//     after a delete is moved in front of it).
// Operations are built component by component in that form, never
// normalised afterwards. Input operations need not be canonical.

/** A delete component: remove the next `d` code units. */
export interface DeleteComponent {
  readonly d: number;
}

/**
 * One step of an operation: a positive integer retains that many code units,
 * a non-empty string inserts itself, `{ d: n }` deletes n code units.
 */
export type OperationComponent = number | string | DeleteComponent;

/**
 * An ordered list of components read from the start of the text; whatever
 * follows the last component stays unchanged. This is also the JSON form.
 */
export type TextOperation = OperationComponent[];

// Kinds of the component a walker currently holds. NONE means "fetch the
// next one" or, once the list is used up, "exhausted".
const NONE = 0;
const RETAIN = 1;
const INSERT = 2;
const DELETE = 3;

/**
 * Walks an operation one component at a time. The current component may be
 * partly used: `size` and `text` hold its remainder; `kind` is NONE once it is
 * used up. Empty and non-positive components are skipped, so malformed sizes
 * cannot stall a walk.
 */
class ComponentReader {
  kind = NONE;
  size = 0;
  text = '';
  private index = 0;

  constructor(private readonly op: readonly OperationComponent[]) {}

  /** Loads the next component when the current one is used up. */
  fill(): void {
    const op = this.op;
    while (this.kind === NONE && this.index < op.length) {
      const c = op[this.index++];
      if (typeof c === 'number') {
        if (c > 0) {
          this.kind = RETAIN;
          this.size = c;
        }
      } else if (typeof c === 'string') {
        if (c.length > 0) {
          this.kind = INSERT;
          this.text = c;
        }
      } else if (c.d > 0) {
        this.kind = DELETE;
        this.size = c.d;
      }
    }
  }

  /** Appends what is left of the current component to `out` as it is, and uses it up. */
  moveRestTo(out: TextOperation): void {
    if (this.kind === RETAIN) pushRetain(out, this.size);
    else if (this.kind === INSERT) pushInsert(out, this.text);
    else if (this.kind === DELETE) pushDelete(out, this.size);
    this.kind = NONE;
  }
}

function pushRetain(out: TextOperation, n: number): void {
  if (!(n > 0)) return;
  const last = out.length - 1;
  const prev = out[last];
  if (typeof prev === 'number') out[last] = prev + n;
  else out.push(n);
}

function pushInsert(out: TextOperation, s: string): void {
  if (s.length === 0) return;
  const last = out.length - 1;
  const prev = out[last];
  if (typeof prev === 'string') {
    out[last] = prev + s;
  } else if (prev !== undefined && typeof prev === 'object') {
    // Insert before the delete; join onto an insert already in front of it.
    const before = out[last - 1];
    if (typeof before === 'string') {
      out[last - 1] = before + s;
    } else {
      out[last] = s;
      out.push(prev);
    }
  } else {
    out.push(s);
  }
}

function pushDelete(out: TextOperation, n: number): void {
  if (!(n > 0)) return;
  const last = out.length - 1;
  const prev = out[last];
  // Replaced rather than mutated: the object may be shared with a caller.
  if (prev !== undefined && typeof prev === 'object') out[last] = { d: prev.d + n };
  else out.push({ d: n });
}

/**
 * Whether `value` is a well-formed operation as it arrives in JSON: an array
 * of positive integers, non-empty strings and objects `{ d }` with `d` a
 * positive integer. Canonical form is not required.
 */
export function isTextOperation(value: unknown): value is TextOperation {
  if (!Array.isArray(value)) return false;
  for (const c of value) {
    if (typeof c === 'number') {
      if (!Number.isSafeInteger(c) || c <= 0) return false;
    } else if (typeof c === 'string') {
      if (c.length === 0) return false;
    } else if (c !== null && typeof c === 'object' && !Array.isArray(c)) {
      const keys = Object.keys(c);
      const d: unknown = (c as Record<string, unknown>).d;
      if (keys.length !== 1 || typeof d !== 'number' || !Number.isSafeInteger(d) || d <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

/**
 * The operation that, on a text of `length` code units, removes `deleted`
 * units at `offset` and inserts `inserted` there.
 */
export function operationFromEdit(length: number, offset: number, deleted: number, inserted: string): TextOperation {
  const out: TextOperation = [];
  pushRetain(out, offset);
  pushInsert(out, inserted);
  pushDelete(out, deleted);
  pushRetain(out, length - offset - deleted);
  return out;
}

function isHighSurrogateUnit(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

function isLowSurrogateUnit(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

/**
 * An operation turning `oldText` into `newText`: the middle between their
 * common prefix and common suffix (compared code unit by code unit, the
 * suffix never overlapping the prefix, both kept to whole code points) is
 * replaced. Equal texts give the identity.
 */
export function diffToOperation(oldText: string, newText: string): TextOperation {
  const oldLength = oldText.length;
  const newLength = newText.length;
  const shorter = oldLength < newLength ? oldLength : newLength;
  let prefix = 0;
  while (prefix < shorter && oldText.charCodeAt(prefix) === newText.charCodeAt(prefix)) prefix++;
  // The common parts end and begin on whole code points: an emoji replaced
  // by another that shares its high surrogate is deleted and inserted whole,
  // so no component holds half of a pair (which no encoder carries intact).
  if (prefix > 0 && isHighSurrogateUnit(oldText.charCodeAt(prefix - 1))) prefix--;
  const room = shorter - prefix;
  let suffix = 0;
  while (suffix < room && oldText.charCodeAt(oldLength - 1 - suffix) === newText.charCodeAt(newLength - 1 - suffix)) {
    suffix++;
  }
  if (suffix > 0 && isLowSurrogateUnit(oldText.charCodeAt(oldLength - suffix))) suffix--;
  return operationFromEdit(oldLength, prefix, oldLength - prefix - suffix, newText.slice(prefix, newLength - suffix));
}

/** True when the operation holds only retains (or nothing): it changes no text. */
export function isIdentityOperation(op: readonly OperationComponent[]): boolean {
  for (let i = 0; i < op.length; i++) if (typeof op[i] !== 'number') return false;
  return true;
}

/**
 * Applies `op` to `text`. No length checks: a retain or delete past the end
 * uses what there is, and text after the last component is kept.
 */
export function applyOperation(text: string, op: readonly OperationComponent[]): string {
  let out = '';
  let pos = 0;
  for (let i = 0; i < op.length; i++) {
    const c = op[i];
    if (typeof c === 'number') {
      if (c > 0) {
        out += text.slice(pos, pos + c);
        pos += c;
      }
    } else if (typeof c === 'string') {
      out += c;
    } else if (c.d > 0) {
      pos += c.d;
    }
  }
  return pos === 0 ? out + text : out + text.slice(pos);
}

/**
 * One operation with the effect of `a` followed by `b` (`b` applies to the
 * text `a` produces).
 */
export function composeOperations(a: readonly OperationComponent[], b: readonly OperationComponent[]): TextOperation {
  const out: TextOperation = [];
  const ra = new ComponentReader(a);
  const rb = new ComponentReader(b);
  for (;;) {
    ra.fill();
    rb.fill();
    if (ra.kind === NONE && rb.kind === NONE) break;

    if (ra.kind === DELETE || rb.kind === NONE) {
      // What a deletes stays deleted; past b's end a's work stands as it is.
      ra.moveRestTo(out);
    } else if (rb.kind === INSERT || ra.kind === NONE) {
      // b's own text; past a's end b works on the text a kept.
      rb.moveRestTo(out);
    } else if (ra.kind === RETAIN) {
      const m = ra.size < rb.size ? ra.size : rb.size;
      if (rb.kind === RETAIN) pushRetain(out, m);
      else pushDelete(out, m);
      ra.size -= m;
      rb.size -= m;
      // `!(x > 0)` also ends a NaN remainder, so malformed sizes cannot loop.
      if (!(ra.size > 0)) ra.kind = NONE;
      if (!(rb.size > 0)) rb.kind = NONE;
    } else {
      // a inserts; b deletes or retains part of that inserted text.
      const length = ra.text.length;
      if (rb.kind === DELETE) {
        if (length > rb.size) {
          ra.text = ra.text.slice(rb.size);
          rb.kind = NONE;
        } else {
          rb.size -= length;
          ra.kind = NONE;
          if (!(rb.size > 0)) rb.kind = NONE;
        }
      } else if (length <= rb.size) {
        pushInsert(out, ra.text);
        rb.size -= length;
        ra.kind = NONE;
        if (!(rb.size > 0)) rb.kind = NONE;
      } else {
        pushInsert(out, ra.text.slice(0, rb.size));
        ra.text = ra.text.slice(rb.size);
        rb.kind = NONE;
      }
    }
  }
  return out;
}

/**
 * Transforms two operations made on the same text against each other: the
 * result [a', b'] has a' apply after b and b' after a, both orders giving the
 * same text. Where both insert at one position, `a`'s text comes first.
 */
export function transformOperations(
  a: readonly OperationComponent[],
  b: readonly OperationComponent[],
): [TextOperation, TextOperation] {
  const aOut: TextOperation = [];
  const bOut: TextOperation = [];
  const ra = new ComponentReader(a);
  const rb = new ComponentReader(b);
  for (;;) {
    ra.fill();
    rb.fill();
    if (ra.kind === NONE && rb.kind === NONE) break;

    if (ra.kind === INSERT) {
      // Checked before b's insert: this order is the tie-break.
      pushInsert(aOut, ra.text);
      pushRetain(bOut, ra.text.length);
      ra.kind = NONE;
    } else if (rb.kind === INSERT) {
      pushRetain(aOut, rb.text.length);
      pushInsert(bOut, rb.text);
      rb.kind = NONE;
    } else if (ra.kind === NONE) {
      rb.moveRestTo(bOut);
    } else if (rb.kind === NONE) {
      ra.moveRestTo(aOut);
    } else {
      const m = ra.size < rb.size ? ra.size : rb.size;
      if (ra.kind === RETAIN) {
        if (rb.kind === RETAIN) {
          pushRetain(aOut, m);
          pushRetain(bOut, m);
        } else {
          pushDelete(bOut, m);
        }
      } else if (rb.kind === RETAIN) {
        pushDelete(aOut, m);
      }
      // Both deleting: the other side already removed that text.
      ra.size -= m;
      rb.size -= m;
      if (!(ra.size > 0)) ra.kind = NONE;
      if (!(rb.size > 0)) rb.kind = NONE;
    }
  }
  return [aOut, bOut];
}

/**
 * Moves an offset through `op`. An insert exactly at the offset pushes it
 * past the inserted text; a deletion covering it moves it to the deletion's
 * start. Never below 0.
 */
export function transformOffset(offset: number, op: readonly OperationComponent[]): number {
  let x = offset;
  // Position in the text being built; once past x nothing can move x.
  let r = 0;
  for (let i = 0; i < op.length && r <= x; i++) {
    const c = op[i];
    if (typeof c === 'number') {
      if (c > 0) r += c;
    } else if (typeof c === 'string') {
      x += c.length;
      r += c.length;
    } else if (r < x && c.d > 0) {
      const span = x - r;
      x -= c.d < span ? c.d : span;
    }
  }
  return x > 0 ? x : 0;
}

/**
 * True when `op` changes text at or inside `range` (offsets in the text
 * before the operation). For a caret (from = to): an insert at it, or a
 * deletion covering it, ends included. For a range: an insert strictly
 * inside, or a deletion overlapping it.
 */
export function operationTouches(range: { from: number; to: number }, op: readonly OperationComponent[]): boolean {
  const from = range.from;
  const to = range.to;
  const caret = from === to;
  let r = 0;
  for (let i = 0; i < op.length && r <= to; i++) {
    const c = op[i];
    if (typeof c === 'number') {
      if (c > 0) r += c;
    } else if (typeof c === 'string') {
      if (c.length > 0 && (caret ? r === from : from < r && r < to)) return true;
    } else {
      const n = c.d;
      if (!(n > 0)) continue;
      if (caret ? r <= from && r + n >= to : r < to && r + n > from) return true;
      r += n;
    }
  }
  return false;
}
