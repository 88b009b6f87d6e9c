import { operationFromEdit, type TextOperation } from '../../page/sync/operation';

// Seeded randomness and random edits for the convergence tests.

export function mulberry32(seed: number): () => number {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const PIECES = ['a', 'b', 'Zelva ', '\n', '😀', '👍🏽', 'é', '\n\n', '🐢 quip', 'x'];

/** A random edit on code point boundaries, so no surrogate pair is split. */
export function randomEdit(text: string, random: () => number): TextOperation {
  const points = Array.from(text);
  const offsets = [0];
  for (const p of points) offsets.push(offsets[offsets.length - 1] + p.length);
  const at = Math.floor(random() * offsets.length);
  if (points.length > 0 && random() < 0.35) {
    const end = Math.min(offsets.length - 1, at + 1 + Math.floor(random() * 4));
    if (end > at) return operationFromEdit(text.length, offsets[at], offsets[end] - offsets[at], '');
  }
  return operationFromEdit(text.length, offsets[at], 0, PIECES[Math.floor(random() * PIECES.length)]);
}

export const sleep = (ms: number): Promise<void> => new Promise((r) => setTimeout(r, ms));

export async function until(check: () => boolean, what: string, timeoutMs = 15_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(10);
  }
}
