/* global process, console, setTimeout, clearTimeout */
// Whole-process start-up of the desktop app as a user starts it (no driver
// attached): launch to the window's first contentful paint and to an
// editable note, with a fresh user-data folder (cold) and again on the same
// one (warm), and the memory the app holds once started, as proportional set
// size summed over its processes. The app logs its start-up steps itself
// when ZELVAQUIP_STARTUP_TRACE is set, in milliseconds from the moment its
// process was created. Needs a display; without one it runs itself under
// Xvfb. A desktop session always has a session bus, whose absence makes the
// toolkit start one of its own on the way: without one the benchmark runs
// itself inside a bus of its own. ZQ_LAUNCHES sets the number of cold and
// warm launches (default 5).
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { binary, children, commandName, ensureDisplay, sleep } from './desktop-driver.mjs';

if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
  const r = spawnSync('dbus-run-session', ['--', process.execPath, fileURLToPath(import.meta.url)], { stdio: 'inherit' });
  process.exit(r.status ?? 1);
}
ensureDisplay(import.meta.url);

const launches = Number(process.env.ZQ_LAUNCHES ?? 5);

function pssKiB(pid) {
  try {
    return Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
  } catch {
    return 0;
  }
}

// CPU time (user and system) a process has used so far, in ms.
function cpuMs(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
  } catch {
    return 0;
  }
}

// What the processes would hold if nothing else on the machine shared their
// libraries, in KiB: their private pages, plus each shared mapping once
// (largest resident size among them). Proportional set size falls when
// other programs map the same libraries (another app on the same engine),
// so this is the figure that does not depend on what else runs.
function aloneKiB(pids) {
  let own = 0;
  const shared = new Map();
  for (const pid of pids) {
    let text;
    try {
      text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
    } catch {
      continue;
    }
    const mine = new Map();
    let key = '';
    for (const line of text.split('\n')) {
      // A mapping's head: address range, permissions, offset, device, inode, path.
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ ([0-9a-f]+) \S+ (\d+)/.exec(line);
      if (head) {
        // Anonymous mappings (inode 0) are shared only by a fork; keep them apart.
        key = head[2] !== '0' ? `${head[2]}:${head[1]}` : `${pid}:${line}`;
        continue;
      }
      const field = /^(Private|Shared)_(?:Clean|Dirty):\s+(\d+) kB/.exec(line);
      if (!field) continue;
      if (field[1] === 'Private') own += Number(field[2]);
      else mine.set(key, (mine.get(key) ?? 0) + Number(field[2]));
    }
    for (const [k, kib] of mine) shared.set(k, Math.max(shared.get(k) ?? 0, kib));
  }
  return own + [...shared.values()].reduce((a, b) => a + b, 0);
}

function descendants(pid) {
  const out = [];
  for (const child of children(pid)) out.push(child, ...descendants(child));
  return out;
}

function makeBox() {
  const box = mkdtempSync(join(tmpdir(), 'zq-launch-'));
  mkdirSync(join(box, 'runtime'));
  chmodSync(join(box, 'runtime'), 0o700);
  return box;
}

// One launch: the steps the app logged (ms from process creation) and, when
// asked, the memory two seconds after the note became editable.
async function launch(box, measureMemory) {
  const env = {
    ...process.env,
    XDG_CONFIG_HOME: join(box, 'config'),
    XDG_RUNTIME_DIR: join(box, 'runtime'),
    XDG_CACHE_HOME: join(box, 'cache'),
    XDG_DATA_HOME: join(box, 'data'),
    MESA_SHADER_CACHE_DISABLE: 'true',
    ZELVAQUIP_STARTUP_TRACE: '1',
  };
  delete env.ZELVAQUIP_ENV;
  const app = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const steps = {};
  let log = '';
  const exited = new Promise((done) => app.once('exit', done));
  const editable = new Promise((done, fail) => {
    app.stderr.on('data', (chunk) => {
      log += chunk;
      for (const m of log.matchAll(/startup: (\S+) (\d+) ms/g)) steps[m[1]] = Number(m[2]);
      if ('editable' in steps) done();
    });
    exited.then(() => fail(new Error(`the app ended before its note was editable:\n${log}`)));
    const timer = setTimeout(() => fail(new Error(`no editable note after 60 s:\n${log}`)), 60_000);
    exited.then(() => clearTimeout(timer));
  });
  let memory = null;
  try {
    await editable;
    // Counted when the note is editable: the work start-up took, which
    // depends less on how busy the machine is than the times do.
    steps.cpu = [app.pid, ...descendants(app.pid)].reduce((sum, pid) => sum + cpuMs(pid), 0);
    if (process.env.ZQ_CPU_DETAIL) {
      console.log([app.pid, ...descendants(app.pid)].map((pid) => `${commandName(pid)} ${cpuMs(pid)}`).join(', '));
    }
    if (measureMemory) {
      await sleep(2000);
      const pids = [app.pid, ...descendants(app.pid)];
      memory = { pss: pids.map((pid) => ({ name: commandName(pid), kib: pssKiB(pid) })), alone: aloneKiB(pids) };
    }
  } finally {
    app.kill('SIGTERM');
    await Promise.race([exited, sleep(10_000)]);
    if (app.exitCode === null) app.kill('SIGKILL');
  }
  return { steps, memory };
}

const runs = { cold: [], warm: [] };
let memory = null;
for (let i = 0; i < launches; i++) {
  const box = makeBox();
  try {
    const cold = await launch(box, i === 0);
    memory ??= cold.memory;
    runs.cold.push(cold.steps);
    runs.warm.push((await launch(box, false)).steps);
  } finally {
    rmSync(box, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
for (const kind of ['cold', 'warm']) {
  const names = Object.keys(runs[kind][0]);
  const line = names.map((n) => `${n} ${median(runs[kind].map((s) => s[n]))}`).join(', ');
  console.log(`${kind} launch, median ms from process creation over ${launches}: ${line}`);
  for (const what of ['first-paint', 'editable', 'cpu']) {
    console.log(`  ${what}: ${runs[kind].map((s) => s[what]).join(', ')} ms`);
  }
}
const mib = (k) => (k / 1024).toFixed(1);
console.log(
  `proportional set size with a fresh vault: ${memory.pss.map((m) => `${m.name} ${mib(m.kib)}`).join(', ')}; ` +
    `total ${mib(memory.pss.reduce((s, m) => s + m.kib, 0))} MiB; ` +
    `private pages plus shared ones counted once (as if nothing else shared them) ${mib(memory.alone)} MiB`,
);
