// Start-up of the desktop window to an editable note with 10,000 notes of
// 2 KB in notes.sqlite. Needs the built program and a display; skipped
// without them (run it under scripts/with-display).
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, bench, describe } from 'vitest';
import { appBinary, launch, sandbox, type Sandbox } from '../tests/desktop/harness';

const run = promisify(execFile);
const NOTES = 10_000;
const runnable = existsSync(appBinary) && !!(process.env.DISPLAY || process.env.WAYLAND_DISPLAY);

let box: Sandbox;
const readyAt: number[] = [];

async function quitted(): Promise<void> {
  for (let i = 0; i < 100; i++) {
    const { stdout } = await run('ps', ['-C', 'zelvaquip', '-o', 'stat=']).catch(() => ({ stdout: '' }));
    if (stdout.split('\n').every((s) => s.trim() === '' || s.trim().startsWith('Z'))) return;
    await new Promise((r) => setTimeout(r, 100));
  }
}

beforeAll(async () => {
  if (!runnable) return;
  box = sandbox();
  const first = await launch({ box });
  await first.close();
  await quitted();
  const body = 'lorem ipsum dolor sit amet '.repeat(80).slice(0, 1980);
  await run('sqlite3', [
    join(box.userData, 'notes.sqlite'),
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${NOTES - 1})
     INSERT INTO notes(scope, id, title, content, rev, created, updated, deleted, delete_base)
     SELECT '', printf('%08x-%04x-7000-8000-%012x', (1800000000000 + i) / 65536, (1800000000000 + i) % 65536, i),
            'Note ' || i, '# Note ' || i || char(10) || '${body}', 1, 1800000000000 + i, 1800000000000 + i, NULL, NULL FROM n;`,
  ]);
}, 120_000);

afterAll(() => {
  const sorted = [...readyAt].sort((a, b) => a - b);
  if (sorted.length) process.stdout.write(`in-page desktop start-up: median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms over ${sorted.length}\n`);
  box?.remove();
});

describe.skipIf(!runnable)('desktop window, 10,000 notes', () => {
  bench(
    'start-up of the window to an editable note',
    async () => {
      const app = await launch({ box });
      try {
        for (;;) {
          const at = await app.run<number | null>(
            `return document.querySelector('.zelvaquip-row') && document.querySelector('.zelvaquip-host .zelvaquip-line') ? performance.now() : null;`,
          );
          if (at != null) {
            readyAt.push(at);
            const listed = await app.run<number>(`return (await globalThis.zelvaquipRuntime.call('Vault.List', '')).length;`);
            if (listed < NOTES) throw new Error(`only ${listed} notes listed`);
            break;
          }
          await new Promise((r) => setTimeout(r, 20));
        }
      } finally {
        await app.close();
        await quitted();
      }
    },
    { iterations: 3, time: 0, warmupIterations: 0 },
  );
});
