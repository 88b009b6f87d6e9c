// The sync client in Chromium against the real server: the first sync of
// 10,000 notes of 2 KB into a fresh browser store, then passes over them.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, bench, describe } from 'vitest';
import { pushNote, register, startServer, type Account, type TestServer } from '../server/test/harness';
import type { syncBench } from '../tests/browser/fixtures/sync-bench-page';
import { startHarness, type Harness } from '../tests/browser/harness';

const NOTES = Number(process.env.ZQ_BENCH_NOTES ?? 10_000);
let harness: Harness;
let page: Page;
let server: TestServer;
let account: Account;
const ids: string[] = [];
const body = 'lorem ipsum dolor sit amet '.repeat(76).slice(0, 2000);

type Bench = typeof syncBench;
const run = <T>(fn: (b: Bench, arg: string[]) => Promise<T>, arg: string[] = []): Promise<T> =>
  page.evaluate(({ source, arg }) => new Function('b', 'arg', `return (${source})(b, arg)`)((window as unknown as { syncBench: Bench }).syncBench, arg), { source: fn.toString(), arg });

let scopes = 0;
async function firstSync(): Promise<{ ms: number; status: string; notes: number }> {
  return run((b, [url, vault, token, scope]) => b.firstSync(url, vault, token, scope), [server.url, account.vaultId, account.token, `:bench${++scopes}`]);
}

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.openModule('tests/browser/fixtures/sync-bench-page.ts');
  server = await startServer(undefined, { ZQ_SERVER_ALLOWED_ORIGINS: new URL(page.url()).origin });
  account = await register(server);
  for (let i = 0; i < NOTES; i += 100) {
    await Promise.all(
      Array.from({ length: 100 }, async (_, k) => {
        const id = (await import('../server/test/harness')).noteId();
        ids[i + k] = id;
        const res = await pushNote(server, account, id, 0, `# Note ${i + k}\n${body}`);
        if (res.status !== 200) throw new Error('seed ' + res.status);
      }),
    );
  }
  const first = await firstSync();
  console.log(`first sync of ${first.notes} notes of 2 KB into a fresh browser store: ${first.ms.toFixed(0)} ms (${first.status})`);
  console.log('time per store call and requests in it (ms):', JSON.stringify(await run((b) => Promise.resolve(b.spent()))));
  await run((b) => b.pass()); // takes in the sequence numbers of its own confirmations
}, 600_000);

afterAll(async () => {
  console.log('time per store call and requests in the benchmarked passes (ms):', JSON.stringify(await run((b) => Promise.resolve(b.spent()))));
  await harness?.close();
  await server?.stop();
});

let edits = 0;
describe(`sync passes in Chromium over ${NOTES} synced notes`, () => {
  bench('a pass with nothing to do (every fiftieth lists all notes)', async () => {
    await run((b) => b.pass());
  });
  bench('a pass that pushes one changed note', async () => {
    const i = edits++ % NOTES;
    await run((b, [id, text]) => b.editAndPass(id, text), [ids[i], `# Note ${i} edited ${edits}\n${body}`]);
  });
});
