/* global process, setTimeout */
// Drives the real desktop window through WebKitWebDriver for the benchmarks
// that need it: a display (or a private Xvfb one), a driver on a free port,
// a session on the app, and the app's processes as /proc shows them. The
// program is build/zelvaquip unless ZELVAQUIP_BIN names another.
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { createConnection, createServer } from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import WebDriver from 'webdriver';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const binary = resolve(process.env.ZELVAQUIP_BIN ?? join(root, 'build/zelvaquip'));

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Without a display, runs the script at scriptUrl again under Xvfb and exits
 * with its status; with one, returns. Call it before anything else runs.
 */
export function ensureDisplay(scriptUrl) {
  if (process.env.DISPLAY || process.env.WAYLAND_DISPLAY) return;
  const r = spawnSync(join(root, 'scripts/with-display'), [process.execPath, fileURLToPath(scriptUrl)], {
    stdio: 'inherit',
  });
  process.exit(r.status ?? 1);
}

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

/** The parent and the start time (wall clock, ms; 10 ms resolution) of a process. */
export function procStat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(fields[1]), start: bootTime + (Number(fields[19]) * 1000) / ticks };
}

export function children(pid) {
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

export function commandName(pid) {
  return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
}

/**
 * Starts a driver with env and a session on the app, then polls the page
 * until the `ready` expression holds (at most `tries` times, 50 ms apart).
 * `run(body, ...args)` runs an async function body in the page.
 */
export async function openSession({ env, ready, tries = 200 }) {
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
  for (let i = 0; i < tries; i++) {
    const ok = await run(`return document.readyState === "complete" && ${ready};`).catch(() => false);
    if (ok) break;
    await sleep(50);
  }
  return { app, driver, client, run };
}
