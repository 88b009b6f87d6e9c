import type { ChangeRecord } from '../storage/storage';

// The notices server processes send each other through the database. A
// notice is small (PostgreSQL refuses payloads of 8,000 bytes or more), so a
// batch of changes whose operations do not fit names only its counter range
// and the listeners read the changes from the log instead.

export const CHANGES_CHANNEL = 'zelvaquip_changes';
export const LIVE_CHANNEL = 'zelvaquip_live';
const MAX_PAYLOAD_BYTES = 7_900;

export interface ChangesNotice {
  readonly origin: string;
  readonly vaultId: string;
  readonly last: number;
  /** The changes with their operations, or null when they must be read from the log. */
  readonly changes: ChangeRecord[] | null;
}

export interface LiveNotice {
  readonly origin: string;
  readonly vaultId: string;
  /** A frame for the vault's sockets, or null for "its preferences changed". */
  readonly message: Record<string, unknown> | null;
}

export function encodeChanges(origin: string, vaultId: string, changes: readonly ChangeRecord[]): string {
  const last = changes[changes.length - 1].seq;
  const full = JSON.stringify({ o: origin, v: vaultId, l: last, c: changes.map((c) => [c.seq, c.noteId, c.rev, c.op]) });
  if (Buffer.byteLength(full) <= MAX_PAYLOAD_BYTES) return full;
  return JSON.stringify({ o: origin, v: vaultId, l: last });
}

function isChange(v: unknown): v is [number, string, number, string | null] {
  return (
    Array.isArray(v) &&
    v.length === 4 &&
    Number.isSafeInteger(v[0]) &&
    typeof v[1] === 'string' &&
    Number.isSafeInteger(v[2]) &&
    (v[3] === null || typeof v[3] === 'string')
  );
}

export function decodeChanges(payload: string): ChangesNotice | null {
  try {
    const p = JSON.parse(payload) as { o?: unknown; v?: unknown; l?: unknown; c?: unknown };
    if (typeof p.o !== 'string' || typeof p.v !== 'string' || !Number.isSafeInteger(p.l)) return null;
    let changes: ChangeRecord[] | null = null;
    if (Array.isArray(p.c) && p.c.every(isChange)) {
      changes = (p.c as [number, string, number, string | null][]).map(([seq, noteId, rev, op]) => ({ seq, noteId, rev, op }));
    }
    return { origin: p.o, vaultId: p.v, last: p.l as number, changes };
  } catch {
    return null;
  }
}

/** The notice, or null when the message is too large to send (presence and notify frames never are). */
export function encodeLive(origin: string, vaultId: string, message: object): string | null {
  const text = JSON.stringify({ o: origin, v: vaultId, m: message });
  return Buffer.byteLength(text) <= MAX_PAYLOAD_BYTES ? text : null;
}

export function encodePreferencesChanged(origin: string, vaultId: string): string {
  return JSON.stringify({ o: origin, v: vaultId, p: 1 });
}

export function decodeLive(payload: string): LiveNotice | null {
  try {
    const p = JSON.parse(payload) as { o?: unknown; v?: unknown; m?: unknown; p?: unknown };
    if (typeof p.o !== 'string' || typeof p.v !== 'string') return null;
    if (p.p === 1) return { origin: p.o, vaultId: p.v, message: null };
    if (p.m === null || typeof p.m !== 'object') return null;
    return { origin: p.o, vaultId: p.v, message: p.m as Record<string, unknown> };
  } catch {
    return null;
  }
}
