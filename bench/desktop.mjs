/* global process, console, setTimeout */
// Benchmarks of the real desktop window, driven through WebKitWebDriver:
// start-up to first paint, resident memory with a fresh vault, and bridge
// round trips of "Vault.Read" from the page. Needs a display; without one it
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

function commandName(pid) {
  return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
}

async function launch() {
  const box = mkdtempSync(join(tmpdir(), 'zq-bench-'));
  const runtime = join(box, 'runtime');
  mkdirSync(runtime);
  chmodSync(runtime, 0o700);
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
    run,
    async close() {
      await client.deleteSession().catch(() => undefined);
      driver.kill();
      await sleep(300);
      rmSync(box, { recursive: true, force: true });
    },
  };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const startups = [];
let memory = null;
let roundTrip = null;
for (let i = 0; i < launches; i++) {
  const session = await launch();
  try {
    const paint = await session.run(`
      for (let i = 0; i < 100; i++) {
        const e = performance.getEntriesByType('paint');
        const p = e.find((x) => x.name === 'first-contentful-paint') ?? e[0];
        if (p) return performance.timeOrigin + p.startTime;
        await new Promise((r) => setTimeout(r, 20));
      }
      return null;`);
    if (paint != null) startups.push(paint - procStat(session.app).start);
    if (i === 0) {
      await sleep(2000);
      const helpers = children(session.app);
      memory = {
        app: rssKiB(session.app),
        helpers: helpers.map((pid) => ({ name: commandName(pid), kib: rssKiB(pid) })),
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
    await session.close();
  }
}

const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const us = (ms) => `${(ms * 1000).toFixed(0)} µs`;
console.log(`bridge: ${calls} sequential "Vault.Read" calls (1 KB note) in ${roundTrip.total.toFixed(0)} ms; ` +
  `round trip (runs of ten) median ${us(pct(roundTrip.each, 0.5))}, p95 ${us(pct(roundTrip.each, 0.95))}; ` +
  `${calls} issued together in ${roundTrip.together.toFixed(0)} ms`);
if (startups.length) {
  console.log(`start-up to first contentful paint: median ${median(startups).toFixed(0)} ms of ` +
    `${startups.map((s) => s.toFixed(0)).join(', ')} ms (process start, 10 ms resolution)`);
} else {
  console.log('start-up to first paint: the web view reported no paint timing');
}
const mib = (k) => (k / 1024).toFixed(1);
const show = (name, m) => `${name} ${mib(m.rss)} MiB (${mib(m.anon)} MiB own)`;
const total = [memory.app, ...memory.helpers.map((h) => h.kib)].reduce(
  (s, m) => ({ rss: s.rss + m.rss, anon: s.anon + m.anon }),
  { rss: 0, anon: 0 },
);
console.log(`resident memory with a fresh vault: ${show('app', memory.app)}; ` +
  memory.helpers.map((h) => show(h.name, h.kib)).join('; ') + `; ${show('total', total)}`);
