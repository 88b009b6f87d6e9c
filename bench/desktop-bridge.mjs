/* global process, console */
// Bridge round trips of "Vault.Read" (a 1 KB note) from the page of the real
// desktop window, driven through WebKitWebDriver: one after another (each
// awaited before the next starts), and the same calls issued together, which
// must overlap rather than queue. Needs a display; without one it runs
// itself under Xvfb. ZQ_CALLS sets the number of sequential calls (default
// 1000).
import { chmodSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ensureDisplay, openSession, procStat, sleep } from './desktop-driver.mjs';

ensureDisplay(import.meta.url);

const calls = Number(process.env.ZQ_CALLS ?? 1000);
const noteId = '01890a5d-ac96-774b-bcce-b302099a8057';

const box = mkdtempSync(join(tmpdir(), 'zq-bridge-'));
mkdirSync(join(box, 'runtime'));
chmodSync(join(box, 'runtime'), 0o700);
const env = {
  ...process.env,
  XDG_CONFIG_HOME: join(box, 'config'),
  XDG_RUNTIME_DIR: join(box, 'runtime'),
  MESA_SHADER_CACHE_DISABLE: 'true',
};
const { app, driver, client, run } = await openSession({ env, ready: '!!globalThis.zelvaquipRuntime' });
let result;
try {
  result = await run(
    `const [id, n] = args;
     const rt = globalThis.zelvaquipRuntime;
     await rt.call('Vault.Write', '', id, 'Bench', 'x'.repeat(1000), false);
     for (let i = 0; i < 100; i++) await rt.call('Vault.Read', '', id);
     // The page's clock may tick in whole milliseconds: round trips are
     // timed in runs of ten.
     const each = [];
     const t0 = performance.now();
     for (let i = 0; i < n; i += 10) {
       const t = performance.now();
       for (let j = 0; j < 10; j++) await rt.call('Vault.Read', '', id);
       each.push((performance.now() - t) / 10);
     }
     const total = performance.now() - t0;
     // Issued together: they overlap when the batch takes less than as many
     // sequential round trips.
     const together = [];
     for (const size of [100, n]) {
       const t = performance.now();
       await Promise.all(Array.from({ length: size }, () => rt.call('Vault.Read', '', id)));
       together.push({ size, ms: performance.now() - t });
     }
     return { total, each, together };`,
    noteId,
    calls,
  );
} finally {
  await client.deleteSession().catch(() => undefined);
  driver.kill();
  for (let i = 0; i < 200; i++) {
    try {
      procStat(app);
    } catch {
      break;
    }
    await sleep(50);
  }
  rmSync(box, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const us = (ms) => `${(ms * 1000).toFixed(0)} µs`;
const median = pct(result.each, 0.5);
console.log(
  `bridge: ${calls} sequential "Vault.Read" calls in ${result.total.toFixed(0)} ms; ` +
    `round trip (runs of ten) median ${us(median)}, p95 ${us(pct(result.each, 0.95))}`,
);
for (const { size, ms } of result.together) {
  console.log(
    `bridge: ${size} issued together in ${ms.toFixed(1)} ms ` +
      `(${us(ms / size)} each; ${(ms / (size * median)).toFixed(2)}× as long as ${size} sequential round trips)`,
  );
}
