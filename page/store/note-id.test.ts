import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import {
  LEGACY_DEFAULT_TIME,
  convertLegacyNoteId,
  createNoteId,
  isNoteId,
  noteIdFromTime,
  vaultKeyOfScope,
} from './note-id';

// The native vault's identifier tests read the same vectors, so both sides
// provably convert every legacy identifier alike.
const GOLDEN = new URL('../../native/vault/testdata/legacy_note_ids.json', import.meta.url);

function timeOf(id: string): number {
  return parseInt(id.slice(0, 8) + id.slice(9, 13), 16);
}

// Independent of the module: node's SHA-256 and a direct reading of the layout.
function referenceConversion(vaultKey: string, id: string, time: number): string {
  const digest = createHash('sha256').update(Buffer.from(`${vaultKey}\0${id}`, 'utf8')).digest();
  const hex = time.toString(16).padStart(12, '0') + digest.subarray(6, 16).toString('hex');
  const b6 = ((parseInt(hex.slice(12, 14), 16) & 0x0f) | 0x70).toString(16);
  const b8 = ((parseInt(hex.slice(16, 18), 16) & 0x3f) | 0x80).toString(16);
  const full = hex.slice(0, 12) + b6 + hex.slice(14, 16) + b8 + hex.slice(18);
  return `${full.slice(0, 8)}-${full.slice(8, 12)}-${full.slice(12, 16)}-${full.slice(16, 20)}-${full.slice(20)}`;
}

describe('isNoteId', () => {
  it.each([
    ['01890a5d-ac96-774b-bcce-b302099a8057', true],
    ['01890a5d-ac96-774b-8cce-b302099a8057', true],
    ['01890A5D-ac96-774b-bcce-b302099a8057', false],
    ['01890a5d-ac96-674b-bcce-b302099a8057', false],
    ['01890a5d-ac96-774b-ccce-b302099a8057', false],
    ['01890a5d-ac96-774b-bcce-b302099a80570', false],
    ['01890a5dac96774bbcceb302099a8057', false],
    ['note-1700000000000-abc', false],
    ['', false],
  ])('%s → %s', (value, expected) => {
    expect(isNoteId(value)).toBe(expected);
  });
});

describe('noteIdFromTime', () => {
  it('puts the time in the first 48 bits and sets version and variant', () => {
    const bytes = new Uint8Array(20).fill(0xff);
    const id = noteIdFromTime(0x0123456789ab, bytes);
    expect(id).toBe('01234567-89ab-7fff-bfff-ffffffffffff');
    expect(bytes[6]).toBe(0x7f);
    expect(bytes[8]).toBe(0xbf);
    expect(noteIdFromTime(0, new Uint8Array(16))).toBe('00000000-0000-7000-8000-000000000000');
  });

  it('refuses fewer than 16 bytes', () => {
    expect(() => noteIdFromTime(1, new Uint8Array(15))).toThrow(RangeError);
  });

  it('always forms a note identifier that carries its time', () => {
    fc.assert(
      fc.property(
        fc.integer({ min: 0, max: 2 ** 48 - 1 }),
        fc.uint8Array({ minLength: 16, maxLength: 24 }),
        (time, bytes) => {
          const id = noteIdFromTime(time, bytes);
          expect(isNoteId(id)).toBe(true);
          expect(timeOf(id)).toBe(time);
        },
      ),
      { seed: 5 },
    );
  });
});

describe('createNoteId', () => {
  it('makes distinct identifiers for the given time', () => {
    const a = createNoteId(1_700_000_000_000);
    const b = createNoteId(1_700_000_000_000);
    expect(isNoteId(a)).toBe(true);
    expect(a).not.toBe(b);
    expect(timeOf(a)).toBe(1_700_000_000_000);
    expect(Math.abs(timeOf(createNoteId()) - Date.now())).toBeLessThan(60_000);
  });
});

describe('convertLegacyNoteId', () => {
  it('takes the time of a leading "note-" stamp', () => {
    const id = convertLegacyNoteId('', 'note-1700000000000-x7');
    expect(isNoteId(id)).toBe(true);
    expect(timeOf(id)).toBe(1_700_000_000_000);
    expect(id).toBe(referenceConversion('', 'note-1700000000000-x7', 1_700_000_000_000));
  });

  it('takes the last "(Conflict " stamp', () => {
    const legacy = 'note-1600000000000-a (Conflict 1650000000000-b) (Conflict 1690000000000-c)';
    expect(timeOf(convertLegacyNoteId('', legacy))).toBe(1_690_000_000_000);
  });

  it.each([
    ['no stamp at all', 'meeting notes'],
    ['"note-" not at the start', 'x note-1700000000000-a'],
    ['twelve digits', 'note-170000000000-a'],
    ['fourteen digits', 'note-17000000000001-a'],
    ['no dash after the digits', 'note-1700000000000'],
  ])('uses the default time for %s', (_name, legacy) => {
    const id = convertLegacyNoteId('', legacy);
    expect(id.slice(0, 13)).toBe('01a271d9-5c00');
    expect(timeOf(id)).toBe(LEGACY_DEFAULT_TIME);
  });

  it('depends on the vault key but keeps the time part', () => {
    const local = convertLegacyNoteId('', 'note-1700000000000-x');
    const account = convertLegacyNoteId('vault-key', 'note-1700000000000-x');
    expect(local).not.toBe(account);
    expect(local.slice(0, 13)).toBe(account.slice(0, 13));
  });

  it('is deterministic, idempotent and agrees with an independent SHA-256', () => {
    fc.assert(
      fc.property(fc.string({ unit: 'grapheme', maxLength: 40 }), fc.string({ maxLength: 60 }), (key, legacy) => {
        const id = convertLegacyNoteId(key, legacy);
        expect(isNoteId(id)).toBe(true);
        expect(convertLegacyNoteId(key, legacy)).toBe(id);
        expect(convertLegacyNoteId(key, id)).toBe(id);
        if (!isNoteId(legacy)) expect(id).toBe(referenceConversion(key, legacy, timeOf(id)));
      }),
      { seed: 13 },
    );
  });

  it('returns a note identifier unchanged whatever the key', () => {
    const id = '01890a5d-ac96-774b-bcce-b302099a8057';
    expect(convertLegacyNoteId('any', id)).toBe(id);
  });

  it('matches every vector the native vault is tested with', () => {
    const vectors = JSON.parse(readFileSync(GOLDEN, 'utf8')) as Array<{ scope: string; legacy: string; id: string }>;
    expect(vectors.length).toBeGreaterThan(0);
    for (const { scope, legacy, id } of vectors) {
      expect({ scope, legacy, id: convertLegacyNoteId(vaultKeyOfScope(scope), legacy) }).toEqual({ scope, legacy, id });
    }
  });
});

describe('vaultKeyOfScope', () => {
  it.each([
    ['', ''],
    [':["https://sync.example","vault-1"]', 'vault-1'],
    [':["https://sync.example"]', ''],
    [':[not json', ''],
    [': [ "https://sync.example" , "spaced" ]', 'spaced'],
    [':"just a string"', ''],
    ['local', ''],
  ])('%j → %j', (scope, key) => {
    expect(vaultKeyOfScope(scope)).toBe(key);
  });
});
