import 'fake-indexeddb/auto';
import { afterAll, bench, describe } from 'vitest';
import { pushNote } from '../../server/test/harness';
import { device, newId, register, startServer, type Device } from './test-device';

// Sync passes over 10,000 notes of about 2 KB against the real server, with
// the browser store over the in-memory IndexedDB of the tests (Chromium's
// figures, first sync included, come from bench/sync-browser.bench.ts).
const COUNT = 10_000;
const server = await startServer();
const account = await register(server);
const filler = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit. '.repeat(35);
const ids: string[] = [];
for (let i = 0; i < COUNT; i += 100) {
  await Promise.all(
    Array.from({ length: 100 }, async (_, k) => {
      const id = newId();
      ids[i + k] = id;
      const res = await pushNote(server, account, id, 0, `# Note ${i + k}\n\n${filler}`);
      if (res.status !== 200) throw new Error('seed push ' + res.status);
    }),
  );
}

const synced: Device = device(server, account);
const started = performance.now();
await synced.client.syncNow();
console.log(`first sync of ${COUNT} notes: ${(performance.now() - started).toFixed(0)} ms, status ${synced.client.getStatus()}`);
await synced.client.syncNow();

afterAll(async () => {
  await server.stop();
});

let edits = 0;

describe(`sync passes over ${COUNT} synced notes`, () => {
  bench('a pass with nothing to do', async () => {
    await synced.client.syncNow();
  });
  bench('a pass that pushes one changed note', async () => {
    await synced.store.writeNote(ids[edits % COUNT], `# Note edited ${++edits}\n\n${filler}`);
    await synced.client.syncNow();
  });
});
