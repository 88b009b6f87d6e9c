// The desktop window's first sync of 10,000 notes of 2 KB against the real
// server: signed in from the window's own form, timed from the submit to the
// first "synced", which the page shows only once every pulled note is in the
// vault and the sync state is saved. Needs a display (scripts/with-display).
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, bench, describe } from 'vitest';
import { noteId, pushNote, register, startServer, type Account, type TestServer } from '../server/test/harness';
import { launch, openSignInForm, submitSignIn, type RunningApp } from '../tests/desktop/harness';

const NOTES = Number(process.env.ZQ_BENCH_NOTES ?? 10_000);
const body = 'lorem ipsum dolor sit amet '.repeat(76).slice(0, 2000);

let server: TestServer;
let account: Account;
let app: RunningApp;
/** Signing in happens once; later iterations the runner may add find the window synced. */
let measured = false;

beforeAll(async () => {
  server = await startServer();
  account = await register(server, 'bench@example.test');
  for (let i = 0; i < NOTES; i += 100) {
    await Promise.all(
      Array.from({ length: Math.min(100, NOTES - i) }, async (_, k) => {
        const pushed = await pushNote(server, account, noteId(), 0, `# Note ${i + k}\n${body}`);
        if (pushed.status !== 200) throw new Error('seed ' + pushed.status);
      }),
    );
  }
  app = await launch();
}, 600_000);

afterAll(async () => {
  await app?.close();
  await server?.stop();
});

describe('the desktop window', () => {
  bench(
    `first sync of ${NOTES} notes of 2 KB after signing in`,
    async () => {
      if (measured) return;
      measured = true;
      await openSignInForm(app);
      const started = Date.now();
      await submitSignIn(app, { url: server.url, email: account.email, password: account.password }, 600_000);
      const ms = Date.now() - started;
      const { stdout } = await promisify(execFile)('sqlite3', [join(app.box.userData, 'notes.sqlite'), 'SELECT count(*) FROM notes WHERE deleted IS NULL;']);
      console.log(`desktop first sync: ${ms} ms from sign-in to synced; ${stdout.trim()} notes in notes.sqlite`);
    },
    { iterations: 1, time: 0, warmupIterations: 0 },
  );
});
