import 'fake-indexeddb/auto';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { removeDataDir, startServer, type TestServer } from '../../server/test/harness';
import { runConvergence } from './live-convergence';

// Three devices, each the real editor, save loop, shell link and sync
// client, type into one note through the real server, with dropped
// connections and one server restart on the way. Every text ends the same,
// and nothing typed is lost: an edit cut off with its connection goes by
// REST, where a clash leaves it in a conflict copy beside the note.

let server: TestServer;
beforeAll(async () => {
  server = await startServer();
});
afterAll(async () => {
  await server?.stop();
  if (server) removeDataDir(server.dataDir);
});

it.each([1, 2])('converges with seed %i', async (seed) => {
  const result = await runConvergence(server, seed, 50);
  server = result.server;
  const [first, ...rest] = result.texts;
  for (const text of rest) expect(text).toBe(first);
  expect(result.missing).toEqual([]);
  expect(result.revisions).toBeGreaterThan(20);
}, 120_000);

it('keeps everything in the note itself while no connection drops', async () => {
  const result = await runConvergence(server, 3, 40, { drops: false, restart: false });
  expect(new Set(result.texts).size).toBe(1);
  expect(result.missing).toEqual([]);
  expect(result.inCopies).toBe(0);
  expect(result.otherNotes).toBe(0);
}, 120_000);
