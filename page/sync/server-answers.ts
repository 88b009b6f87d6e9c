import { isNoteId } from '../store/note-id';
import type { Snapshot } from '../store/note-store';

// What the sync server sends, checked before any of it reaches the store.
// One malformed note is skipped (and reported through `skipped`) instead of
// failing every pass that pulls it again; a malformed frame of the answer
// itself fails the call.

/** A note as the server sends it. */
export interface RemoteNote {
  id: string;
  rev: number;
  content: string;
  deletedAt: number | null;
}

export interface PullAnswer {
  seq: number;
  notes: RemoteNote[];
  preferences?: unknown;
  /** Notes left out because they were malformed, described for the log. */
  skipped: string[];
}

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function isRevision(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value > 0;
}

function isTime(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/** The note when every field the client uses is well-formed, else null. */
export function parseRemoteNote(value: unknown): RemoteNote | null {
  if (!isObject(value)) return null;
  const { id, rev, content, deletedAt } = value;
  if (typeof id !== 'string' || !isNoteId(id) || !isRevision(rev) || typeof content !== 'string') return null;
  if (deletedAt !== null && !isTime(deletedAt)) return null;
  return { id, rev, content, deletedAt };
}

function describe(value: unknown): string {
  const id = isObject(value) && typeof value.id === 'string' ? value.id.slice(0, 64) : '?';
  return 'note ' + JSON.stringify(id);
}

export function parsePullAnswer(value: unknown): PullAnswer | null {
  if (!isObject(value) || !Array.isArray(value.notes)) return null;
  const seq = value.seq;
  if (typeof seq !== 'number' || !Number.isSafeInteger(seq) || seq < 0) return null;
  const notes: RemoteNote[] = [];
  const skipped: string[] = [];
  for (const item of value.notes) {
    const note = parseRemoteNote(item);
    if (note) notes.push(note);
    else skipped.push(describe(item));
  }
  const answer: PullAnswer = { seq, notes, skipped };
  if (value.preferences !== undefined && value.preferences !== null) answer.preferences = value.preferences;
  return answer;
}

/** The revision of an accepted push, or null. */
export function parsePushAccepted(value: unknown): number | null {
  if (!isObject(value) || !isObject(value.note)) return null;
  return isRevision(value.note.rev) ? value.note.rev : null;
}

/** The server's version of a refused push; it must be the pushed note. */
export function parsePushRefused(value: unknown, id: string): RemoteNote | null {
  if (!isObject(value)) return null;
  const note = parseRemoteNote(value.remote);
  return note && note.id === id ? note : null;
}

/** The history list with malformed entries left out, or null when there is no list. */
export function parseHistory(value: unknown): Snapshot[] | null {
  if (!isObject(value) || !Array.isArray(value.history)) return null;
  const entries: Snapshot[] = [];
  for (const item of value.history) {
    if (!isObject(item)) continue;
    const { id, content, savedAt, deleted } = item;
    if (typeof id !== 'string' || !isNoteId(id) || typeof content !== 'string' || !isTime(savedAt) || typeof deleted !== 'boolean') continue;
    entries.push({ id, content, savedAt, deleted });
  }
  return entries;
}
