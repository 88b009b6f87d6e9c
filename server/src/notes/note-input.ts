import { isTextOperation, type TextOperation } from '../../../page/sync/operation';

// Shapes of what clients send about notes, checked before anything is read
// or stored. Note ids are lower-case UUID version 7 strings.

const NOTE_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/** The largest note text the server keeps, in UTF-16 code units. */
export const MAX_NOTE_LENGTH = 4 * 1024 * 1024;

/**
 * False for text with a lone surrogate. Such text cannot be stored as UTF-8
 * without being changed, so the stored note would differ from what clients
 * hold.
 */
export function isWellFormed(text: string): boolean {
  return (text as unknown as { isWellFormed(): boolean }).isWellFormed();
}

export function isNoteId(value: unknown): value is string {
  return typeof value === 'string' && NOTE_ID.test(value);
}

export function isRevision(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
}

export interface PushInput {
  readonly id: string;
  readonly baseRev: number;
  readonly content: string;
  readonly deletion: boolean;
}

/** The push body's meaning, or an error text when its shape is wrong. */
export function readPush(body: unknown): PushInput | string {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) return 'Expected a JSON object.';
  const b = body as Record<string, unknown>;
  if (!isNoteId(b.id)) return 'Expected a UUIDv7 note ID.';
  if (!isRevision(b.baseRev)) return 'Expected a revision in baseRev.';
  if (typeof b.content !== 'string') return 'Expected text in content.';
  if (b.content.length > MAX_NOTE_LENGTH) return 'Note is too large.';
  if (!isWellFormed(b.content)) return 'Expected well-formed text in content.';
  if (b.title !== undefined && typeof b.title !== 'string') return 'Expected text in title.';
  if (b.updatedAt !== undefined && b.updatedAt !== null && typeof b.updatedAt !== 'number') {
    return 'Expected a time in updatedAt.';
  }
  if (b.deletedAt !== undefined && b.deletedAt !== null && typeof b.deletedAt !== 'number') {
    return 'Expected a time in deletedAt.';
  }
  if (b.explicitDelete !== undefined && typeof b.explicitDelete !== 'boolean') return 'Expected a boolean in explicitDelete.';
  const deletion = b.explicitDelete === true;
  if (deletion && b.content !== '') return 'A deletion carries no content.';
  return { id: b.id, baseRev: b.baseRev, content: b.content, deletion };
}

/** Code units an operation reads from its text (retains and deletes). */
export function consumedLength(op: TextOperation): number {
  let n = 0;
  for (const c of op) {
    if (typeof c === 'number') n += c;
    else if (typeof c === 'object') n += c.d;
  }
  return n;
}

export { isTextOperation };
