import { isTextOperation, type TextOperation } from './operation';

/** A server frame as the live channel acts on it, checked field by field. */
export type LiveMessage =
  | { type: 'ack'; noteId: string; rev: number }
  | { type: 'op'; noteId: string; rev: number; op: TextOperation }
  | { type: 'presence'; clientId: string; noteId: string; line: number; col: number; mode: string; displayName: string }
  | { type: 'leave'; clientId: string }
  | { type: 'resync'; noteId: string }
  | { type: 'notify'; noteId: string };

const MODE = /^[a-z-]{1,16}$/;

function str(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** A count as a frame may carry it: a missing one reads as 0; null when it is no non-negative integer. */
function count(value: unknown): number | null {
  if (value === undefined) return 0;
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 ? value : null;
}

/** A caret coordinate: negative or missing ones read as 0, fractions are cut, absurd ones are capped. */
function coordinate(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.min(Math.max(0, Math.floor(value)), 1e9) : 0;
}

/**
 * The message a text frame carries, or null for anything the channel must
 * not act on: not JSON, an unknown type, a revision that is not a
 * non-negative integer, an operation with a malformed component.
 */
export function parseLiveMessage(data: unknown): LiveMessage | null {
  if (typeof data !== 'string') return null;
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const m = value as Record<string, unknown>;
  const noteId = str(m.noteId);
  switch (m.type) {
    case 'ack': {
      const rev = count(m.rev);
      return rev === null ? null : { type: 'ack', noteId, rev };
    }
    case 'op': {
      const rev = count(m.rev);
      return rev === null || noteId === '' || !isTextOperation(m.op) ? null : { type: 'op', noteId, rev, op: m.op };
    }
    case 'presence': {
      const mode = str(m.mode);
      return {
        type: 'presence',
        clientId: str(m.clientId),
        noteId,
        line: coordinate(m.line),
        col: coordinate(m.col),
        mode: MODE.test(mode) ? mode : 'normal',
        displayName: str(m.displayName),
      };
    }
    case 'leave':
      return { type: 'leave', clientId: str(m.clientId) };
    case 'resync':
    case 'notify':
      return { type: m.type, noteId };
    default:
      return null;
  }
}
