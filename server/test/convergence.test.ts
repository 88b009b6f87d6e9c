import { afterAll, beforeAll, expect, it } from 'vitest';
import { operationFromEdit, type TextOperation } from '../../page/sync/operation';
import { call, noteId, pushNote, register, removeDataDir, startServer, type TestServer } from './harness';
import { LiveClient } from './live-client';

// Three devices type into one note at once, with random delays and
// reconnects; all of them, the server and a REST pull end with one text.

let server: TestServer;
beforeAll(async () => {
  server = await startServer();
});
afterAll(async () => {
  await server.stop();
  removeDataDir(server.dataDir);
});

function mulberry32(seed: number): () => number {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const PIECES = ['a', 'b', 'Zelva ', '\n', '😀', '👍🏽', 'é', '\n\n', '🐢 quip', 'x'];

/** A random edit on code point boundaries, so no surrogate pair is split. */
function randomEdit(text: string, random: () => number): TextOperation {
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

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until(check: () => boolean, what: string): Promise<void> {
  const deadline = Date.now() + 15_000;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(10);
  }
}

it.each([1, 2])('converges with seed %i', async (seed) => {
  const account = await register(server);
  const id = noteId();
  expect((await pushNote(server, account, id, 0, 'Start 🐢\nline two')).status).toBe(200);
  const clients = ['ann', 'bob', 'cyd'].map((name) => new LiveClient(server, account, name, id));
  await Promise.all(clients.map((c) => c.connect()));

  await Promise.all(
    clients.map(async (client, index) => {
      const r = mulberry32(seed * 100 + index);
      for (let step = 0; step < 80; step++) {
        if (r() < 0.03) {
          // Reconnect between edits: wait for the in-flight edit, go away, come back.
          await until(() => client.idle, `${client.clientId} idle`);
          client.disconnect();
          await sleep(r() * 30);
          await client.connect();
        }
        client.edit(randomEdit(client.text, r));
        await sleep(r() < 0.5 ? 0 : r() * 12);
      }
    }),
  );
  await until(() => clients.every((c) => c.idle), 'every edit acknowledged');
  const pulled = await call(server, account, 'GET', '/api/v2/sync?since=0');
  const note = pulled.body.notes.find((n: { id: string }) => n.id === id);
  await until(() => clients.every((c) => c.serverRev === note.rev), 'every client at the last revision');
  for (const c of clients) {
    expect(c.errors, c.clientId).toEqual([]);
    expect(c.text, c.clientId).toBe(note.content);
    expect(c.baseContent, c.clientId).toBe(note.content);
  }
  // Edits made while one is in flight are composed, so fewer revisions than edits.
  expect(note.rev).toBeGreaterThan(30);
  for (const c of clients) c.disconnect();
});
