import type { PreferencesRecord } from '../storage/storage';

// Account preferences and pins as the server keeps them: only the keys and
// values the page understands, merged key by key. Pure functions.

const FONTS = ['lexend', 'nunito', 'inter', 'public-sans', 'mono', 'quattro', 'newsreader', 'literata'];
const ALLOWED: Record<string, readonly string[]> = {
  font: FONTS,
  uiFont: FONTS,
  theme: ['light', 'honey', 'grove', 'dark', 'dusk'],
  sidebarStyle: ['compact', 'preview'],
  viewMode: ['hybrid', 'source', 'split'],
  tags: ['0', '1'],
  vim: ['0', '1'],
};
export const MAX_PINS_PER_CALL = 500;
const NOTE_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/** A display name as kept: trimmed, at most 48 code points, one line, no control characters. */
export function sanitiseDisplayName(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const name = value.trim();
  if ([...name].length > 48 || /[\p{Cc}\u2028\u2029]/u.test(name)) return null;
  return name;
}

function sanitiseValue(key: string, value: unknown): string | null {
  if (key === 'displayName') return sanitiseDisplayName(value);
  const allowed = ALLOWED[key];
  if (!allowed || typeof value !== 'string') return null;
  if ((key === 'font' || key === 'uiFont') && value === 'jakarta') return 'lexend';
  return allowed.includes(value) ? value : null;
}

/** The allowed keys of `input` with allowed values; everything else dropped. */
export function sanitiseValues(input: Record<string, unknown>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const key of [...Object.keys(ALLOWED), 'displayName']) {
    if (!Object.hasOwn(input, key)) continue;
    const v = sanitiseValue(key, input[key]);
    if (v !== null) out[key] = v;
  }
  return out;
}

export type PreferencesChange =
  | { readonly values: Record<string, string>; readonly seed: boolean }
  | { readonly pins: Map<string, boolean>; readonly seed: boolean };

/** The change a request body asks for, or an error text for a body of the wrong shape. */
export function readPreferencesChange(body: unknown): PreferencesChange | string {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) return 'Expected a JSON object.';
  const b = body as Record<string, unknown>;
  if (b.seed !== undefined && typeof b.seed !== 'boolean') return 'Expected a boolean in seed.';
  const seed = b.seed === true;
  if (b.pins === undefined) return { values: sanitiseValues(b), seed };
  if (!Array.isArray(b.pins)) return 'Expected a list in pins.';
  if (b.pins.length > MAX_PINS_PER_CALL) return `At most ${MAX_PINS_PER_CALL} pins per call.`;
  const pins = new Map<string, boolean>();
  for (const p of b.pins as unknown[]) {
    if (p === null || typeof p !== 'object') continue;
    const { id, pinned } = p as Record<string, unknown>;
    if (typeof id === 'string' && NOTE_ID.test(id) && typeof pinned === 'boolean') pins.set(id, pinned);
  }
  return { pins, seed };
}

/**
 * The preferences after `change`. Seeded keys fill only what the server does
 * not have; others overwrite. The revision rises only when something changed.
 */
export function mergePreferences(current: PreferencesRecord | null, change: PreferencesChange): PreferencesRecord {
  const values = { ...(current?.values ?? {}) };
  const pins = { ...(current?.pins ?? {}) };
  let changed = current === null;
  if ('values' in change) {
    for (const [k, v] of Object.entries(change.values)) {
      if (change.seed && Object.hasOwn(values, k)) continue;
      if (values[k] !== v) {
        values[k] = v;
        changed = true;
      }
    }
  } else {
    for (const [id, pinned] of change.pins) {
      if (change.seed && Object.hasOwn(pins, id)) continue;
      // An unpinned id stays as false, so devices learn about the unpin.
      if (pins[id] !== pinned) {
        pins[id] = pinned;
        changed = true;
      }
    }
  }
  const base = current?.revision ?? 0;
  return { revision: changed ? base + 1 : base, values, pins };
}
