import {
  applyOperation,
  diffToOperation,
  transformOperations,
  type TextOperation,
} from '../../../page/sync/operation';
import type { HistoryRecord, NoteRecord } from '../storage/storage';
import { consumedLength, isWellFormed, MAX_NOTE_LENGTH, type PushInput } from './note-input';

// What a push or a live operation does to a note, whichever service holds
// it. The functions change the note's text, operations and checkpoint time;
// raising its revision and its vault's counter is the caller's part.
//
// Invariant: `ops` holds the operations that produced the newest revisions,
// ending at `rev`, so an operation on a recent base can be transformed.

/** Live edits take a history checkpoint of the text before them at most this often. */
export const CHECKPOINT_MS = 5 * 60_000;
/** Operations kept in memory per note; older bases are told to resync. */
export const OPS_IN_MEMORY = 512;
/** Operations kept in storage per note. */
export const OPS_STORED = 1000;

export interface NoteState {
  readonly vaultId: string;
  readonly id: string;
  exists: boolean;
  rev: number;
  seq: number;
  content: string;
  updatedAt: number;
  deletedAt: number | null;
  ops: TextOperation[];
  lastCheckpointAt: number;
}

export interface RemoteNote {
  readonly id: string;
  readonly rev: number;
  readonly content: string;
  readonly deletedAt: number | null;
}

export type PushChange =
  | { readonly kind: 'conflict' }
  | { readonly kind: 'accepted'; readonly op: TextOperation | null; readonly entry: HistoryRecord | null };

export type LiveChange =
  | { readonly kind: 'resync' }
  | { readonly kind: 'applied'; readonly op: TextOperation; readonly entry: HistoryRecord | null };

export function remoteOf(n: NoteState): RemoteNote {
  return { id: n.id, rev: n.rev, content: n.content, deletedAt: n.deletedAt };
}

export function recordOf(n: NoteState): NoteRecord {
  return {
    vaultId: n.vaultId,
    id: n.id,
    rev: n.rev,
    seq: n.seq,
    content: n.content,
    updatedAt: n.updatedAt,
    deletedAt: n.deletedAt,
  };
}

/** A note as stored, with the unbroken run of stored operations that ends at its revision. */
export function stateOf(
  vaultId: string,
  noteId: string,
  record: NoteRecord | null,
  stored: readonly { rev: number; op: string }[],
): NoteState {
  const ops: TextOperation[] = [];
  if (record && record.deletedAt === null) {
    let expect = record.rev;
    for (let i = stored.length - 1; i >= 0 && stored[i].rev === expect; i--, expect--) {
      ops.unshift(JSON.parse(stored[i].op) as TextOperation);
    }
  }
  return {
    vaultId,
    id: noteId,
    exists: record !== null,
    rev: record?.rev ?? 0,
    seq: record?.seq ?? 0,
    content: record?.content ?? '',
    updatedAt: record?.updatedAt ?? 0,
    deletedAt: record?.deletedAt ?? null,
    ops,
    lastCheckpointAt: 0,
  };
}

/** Applies a push made on `input.baseRev`; a conflict changes nothing. */
export function pushChange(note: NoteState, input: PushInput, now: number): PushChange {
  if ((note.exists && note.deletedAt !== null) || input.baseRev !== note.rev) return { kind: 'conflict' };
  const previous = note.content;
  const existed = note.exists;
  let op: TextOperation | null = null;
  let entry: HistoryRecord | null = null;
  if (input.deletion) {
    if (existed) entry = { vaultId: note.vaultId, noteId: note.id, content: previous, savedAt: now, deleted: true };
    note.content = '';
    note.deletedAt = now;
    note.ops = [];
  } else {
    if (existed && previous !== input.content) {
      entry = { vaultId: note.vaultId, noteId: note.id, content: previous, savedAt: now, deleted: false };
    }
    op = diffToOperation(previous, input.content);
    note.content = input.content;
    note.ops.push(op);
  }
  if (entry) note.lastCheckpointAt = now;
  note.exists = true;
  note.updatedAt = now;
  trimOps(note);
  return { kind: 'accepted', op, entry };
}

/**
 * Applies a live operation made on `baseRev`, transformed against the
 * revisions after it with the incoming operation as the first operand.
 * One that cannot be applied exactly changes nothing.
 */
export function liveChange(note: NoteState, baseRev: number, op: TextOperation, now: number): LiveChange {
  const behind = note.rev - baseRev;
  if (!note.exists || note.deletedAt !== null || behind < 0 || behind > note.ops.length) return { kind: 'resync' };
  let transformed = op;
  for (let i = note.ops.length - behind; i < note.ops.length; i++) {
    transformed = transformOperations(transformed, note.ops[i])[0];
  }
  if (consumedLength(transformed) > note.content.length) return { kind: 'resync' };
  const text = applyOperation(note.content, transformed);
  if (text.length > MAX_NOTE_LENGTH || !isWellFormed(text)) return { kind: 'resync' };
  let entry: HistoryRecord | null = null;
  if (now - note.lastCheckpointAt >= CHECKPOINT_MS && note.content !== text) {
    entry = { vaultId: note.vaultId, noteId: note.id, content: note.content, savedAt: now, deleted: false };
    note.lastCheckpointAt = now;
  }
  note.content = text;
  note.updatedAt = now;
  note.ops.push(transformed);
  trimOps(note);
  return { kind: 'applied', op: transformed, entry };
}

function trimOps(note: NoteState): void {
  if (note.ops.length > 2 * OPS_IN_MEMORY) note.ops = note.ops.slice(-OPS_IN_MEMORY);
}

/** Below this revision a note's stored operations may be dropped, when the new revision asks for it. */
export function opsToDrop(rev: number): number | null {
  return rev % 100 === 0 && rev > OPS_STORED ? rev - OPS_STORED : null;
}
