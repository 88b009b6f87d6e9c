// Note identifiers: lower-case UUID version 7 text. Legacy identifiers map to
// one deterministically, exactly as the native vault maps them, so a note
// converted in the page and the same note converted natively (or on another
// device) end up under the same identifier.
import { sha256 } from '@noble/hashes/sha2.js';

/** Time given to a legacy identifier that carries none: 2026-12-14 00:00 UTC. */
export const LEGACY_DEFAULT_TIME = 1797206400000;

const NOTE_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const LEGACY_TIME = /(?:^note-|\(Conflict )([0-9]{13})-/g;

/** True exactly for a lower-case UUID version 7 in 8-4-4-4-12 form. */
export function isNoteId(value: string): boolean {
  return NOTE_ID.test(value);
}

/**
 * Formats a UUID version 7 from a time in ms and at least 16 bytes. Bytes 0-5
 * are overwritten with the time (48 bits, big-endian), bytes 6 and 8 get the
 * version and variant bits; the array is modified in place.
 */
export function noteIdFromTime(ms: number, bytes: Uint8Array): string {
  if (bytes.length < 16) throw new RangeError('A note identifier needs 16 bytes.');
  let time = Math.floor(ms);
  for (let i = 5; i >= 0; i -= 1) {
    bytes[i] = time % 256;
    time = Math.floor(time / 256);
  }
  bytes[6] = (bytes[6] & 0x0f) | 0x70;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  let hex = '';
  for (let i = 0; i < 16; i += 1) hex += bytes[i].toString(16).padStart(2, '0');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20, 32)}`;
}

/** A fresh identifier for the current time with cryptographically random bits. */
export function createNoteId(now: number = Date.now()): string {
  return noteIdFromTime(now, crypto.getRandomValues(new Uint8Array(16)));
}

/**
 * The identifier a legacy identifier becomes under a vault key ("" for the
 * local vault); a current identifier is returned unchanged. Synchronous on
 * purpose: it runs inside IndexedDB upgrade transactions, which end as soon
 * as the code waits for anything that is not one of their own requests.
 */
export function convertLegacyNoteId(vaultKey: string, id: string): string {
  if (isNoteId(id)) return id;
  let time = LEGACY_DEFAULT_TIME;
  for (const match of id.matchAll(LEGACY_TIME)) time = Number(match[1]);
  const digest = sha256(new TextEncoder().encode(`${vaultKey}\u0000${id}`));
  return noteIdFromTime(time, digest);
}

/**
 * The vault key inside a scope: the second element of the JSON array after
 * the leading ":" of an account scope, "" for the local scope. The page forms
 * account scopes as ":" and compact JSON; a scope whose JSON is spaced out
 * still decodes, as in the native vault, so both sides agree on every scope.
 * A scope that does not decode gives "": such data belongs to no account.
 */
export function vaultKeyOfScope(scope: string): string {
  if (!scope.startsWith(':')) return '';
  try {
    const parts: unknown = JSON.parse(scope.slice(1));
    if (Array.isArray(parts) && typeof parts[1] === 'string') return parts[1];
  } catch {
    // fall through to the local key
  }
  return '';
}
