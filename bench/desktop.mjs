/* global process, console, setTimeout */
// Benchmarks of the real desktop window, driven through WebKitWebDriver:
// start-up to first paint and to an editable note, with a fresh user-data
// folder (cold) and again on the same one (warm); memory with a fresh vault
// (resident, and proportional set size summed over the app's processes); and
// bridge round trips of "Vault.Read" from the page. Needs a display; without one it
// runs itself under Xvfb. The program is build/zelvaquip unless
// ZELVAQUIP_BIN names another.
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createConnection, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import WebDriver from 'webdriver';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) {
  const r = spawnSync(join(root, 'scripts/with-display'), [process.execPath, fileURLToPath(import.meta.url)], {
    stdio: 'inherit',
  });
  process.exit(r.status ?? 1);
}

const binary = resolve(process.env.ZELVAQUIP_BIN ?? join(root, 'build/zelvaquip'));
const launches = 3;
const calls = 1000;
const noteId = '01890a5d-ac96-774b-bcce-b302099a8057';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((done) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

async function waitForPort(port) {
  for (let i = 0; i < 200; i++) {
    const open = await new Promise((done) => {
      const s = createConnection({ port, host: '127.0.0.1' });
      s.once('connect', () => (s.destroy(), done(true)));
      s.once('error', () => done(false));
    });
    if (open) return;
    await sleep(50);
  }
  throw new Error('WebKitWebDriver did not start');
}

const ticks = 100;
const bootTime = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))[1]) * 1000;

function procStat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(fields[1]), start: bootTime + (Number(fields[19]) * 1000) / ticks };
}

function children(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (procStat(entry).ppid === pid) out.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

// Resident memory in KiB, and the part of it that is the process's own
// (anonymous) rather than shared library pages.
function rssKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`${name}:\\s+(\\d+) kB`).exec(status)?.[1] ?? 0);
  return { rss: field('VmRSS'), anon: field('RssAnon') };
}

// Proportional set size in KiB: shared pages count once across processes,
// so the sum over the app's processes is what the app costs the machine.
function pssKiB(pid) {
  try {
    return Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
  } catch {
    return 0;
  }
}

function descendants(pid) {
  const out = [];
  for (const child of children(pid)) out.push(child, ...descendants(child));
  return out;
}

function commandName(pid) {
  return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
}

async function launch(existing) {
  const box = existing ?? mkdtempSync(join(tmpdir(), 'zq-bench-'));
  const runtime = join(box, 'runtime');
  if (!existing) {
    mkdirSync(runtime);
    chmodSync(runtime, 0o700);
  }
  const env = { ...process.env, XDG_CONFIG_HOME: join(box, 'config'), XDG_RUNTIME_DIR: runtime };
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  await waitForPort(port);
  const client = await WebDriver.newSession({
    hostname: '127.0.0.1',
    port,
    path: '/',
    logLevel: 'silent',
    capabilities: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } },
  });
  const app = children(driver.pid).find((pid) => commandName(pid) === 'zelvaquip');
  const run = (body, ...args) =>
    client.executeScript(`return (async (...args) => { ${body} })(...arguments);`, args);
  for (let i = 0; i < 200; i++) {
    const ok = await run('return document.readyState === "complete" && !!globalThis.zelvaquipRuntime;').catch(
      () => false,
    );
    if (ok) break;
    await sleep(50);
  }
  return {
    app,
    box,
    run,
    async close(keep = false) {
      await client.deleteSession().catch(() => undefined);
      driver.kill();
      // The next launch on the same folder needs the instance lock free.
      for (let i = 0; i < 200; i++) {
        try {
          procStat(app);
        } catch {
          break;
        }
        await sleep(50);
      }
      if (!keep) rmSync(box, { recursive: true, force: true });
    },
  };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The first contentful paint, and the moment the note's lines and the input
// area are in place (polled in the page: an upper bound when the driver's
// first script runs after it), both as wall-clock times.
const STARTUP_TIMES = `
  let editable = null;
  for (let i = 0; i < 1000 && editable === null; i++) {
    if (document.querySelector('.zelvaquip-content > .zelvaquip-line') && document.querySelector('.zelvaquip-input-bridge')) {
      editable = performance.timeOrigin + performance.now();
    } else await new Promise((r) => setTimeout(r, 5));
  }
  for (let i = 0; i < 100; i++) {
    const e = performance.getEntriesByType('paint');
    const p = e.find((x) => x.name === 'first-contentful-paint') ?? e[0];
    if (p) return { paint: performance.timeOrigin + p.startTime, editable };
    await new Promise((r) => setTimeout(r, 20));
  }
  return { paint: null, editable };`;

const startups = { cold: { paint: [], editable: [] }, warm: { paint: [], editable: [] } };
const record = (kind, session, times) => {
  const start = procStat(session.app).start;
  if (times.paint != null) startups[kind].paint.push(times.paint - start);
  // Lines in place before the first paint are not yet there for the user.
  if (times.editable != null) startups[kind].editable.push(Math.max(times.editable, times.paint ?? 0) - start);
};
let memory = null;
let roundTrip = null;
for (let i = 0; i < launches; i++) {
  const session = await launch();
  try {
    record('cold', session, await session.run(STARTUP_TIMES));
    if (i === 0) {
      await sleep(2000);
      const helpers = descendants(session.app);
      memory = {
        app: rssKiB(session.app),
        helpers: helpers.map((pid) => ({ name: commandName(pid), kib: rssKiB(pid) })),
        pss: [session.app, ...helpers].reduce((sum, pid) => sum + pssKiB(pid), 0),
      };
      roundTrip = await session.run(
        `const [id, n] = args;
         const rt = globalThis.zelvaquipRuntime;
         await rt.call('Vault.Write', '', id, 'Bench', 'x'.repeat(1000), false);
         for (let i = 0; i < 50; i++) await rt.call('Vault.Read', '', id);
         // The page's clock ticks in whole milliseconds: round trips are
         // timed in runs of ten.
         const each = [];
         const t0 = performance.now();
         for (let i = 0; i < n; i += 10) {
           const t = performance.now();
           for (let j = 0; j < 10; j++) await rt.call('Vault.Read', '', id);
           each.push((performance.now() - t) / 10);
         }
         const total = performance.now() - t0;
         // The same number of calls issued together: they overlap when the
         // whole batch takes less than the sequential run.
         const t1 = performance.now();
         await Promise.all(Array.from({ length: n }, () => rt.call('Vault.Read', '', id)));
         const together = performance.now() - t1;
         return { total, each, together };`,
        noteId,
        calls,
      );
    }
  } finally {
    await session.close(true);
  }
  const again = await launch(session.box);
  try {
    record('warm', again, await again.run(STARTUP_TIMES));
  } finally {
    await again.close();
  }
}

const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const us = (ms) => `${(ms * 1000).toFixed(0)} µs`;
console.log(`bridge: ${calls} sequential "Vault.Read" calls (1 KB note) in ${roundTrip.total.toFixed(0)} ms; ` +
  `round trip (runs of ten) median ${us(pct(roundTrip.each, 0.5))}, p95 ${us(pct(roundTrip.each, 0.95))}; ` +
  `${calls} issued together in ${roundTrip.together.toFixed(0)} ms`);
for (const kind of ['cold', 'warm']) {
  for (const what of ['paint', 'editable']) {
    const xs = startups[kind][what];
    const label = `${kind} start-up to ${what === 'paint' ? 'first contentful paint' : 'an editable note'}`;
    console.log(xs.length
      ? `${label}: median ${median(xs).toFixed(0)} ms of ${xs.map((s) => s.toFixed(0)).join(', ')} ms (from process start, 10 ms resolution)`
      : `${label}: not measured (the web view reported nothing)`);
  }
}
const mib = (k) => (k / 1024).toFixed(1);
const show = (name, m) => `${name} ${mib(m.rss)} MiB (${mib(m.anon)} MiB own)`;
const total = [memory.app, ...memory.helpers.map((h) => h.kib)].reduce(
  (s, m) => ({ rss: s.rss + m.rss, anon: s.anon + m.anon }),
  { rss: 0, anon: 0 },
);
console.log(`resident memory with a fresh vault: ${show('app', memory.app)}; ` +
  memory.helpers.map((h) => show(h.name, h.kib)).join('; ') + `; ${show('total', total)}; ` +
  `proportional set size summed over the app's processes ${mib(memory.pss)} MiB`);
