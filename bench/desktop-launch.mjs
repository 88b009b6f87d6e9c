/* global process, console */
// Whole-process start-up of the desktop app as a user starts it (no driver
// attached): launch to the window's first contentful paint and to an
// editable note, with a fresh user-data folder (cold) and again on the same
// one (warm), and the memory the app holds once started, as proportional set
// size summed over its processes. The app logs its start-up steps itself
// when ZELVAQUIP_STARTUP_TRACE is set, in milliseconds from the moment its
// process was created. Needs a display; without one it runs itself under
// Xvfb. ZQ_LAUNCHES sets the number of cold and warm launches (default 5).
import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { binary, children, commandName, ensureDisplay, sleep } from './desktop-driver.mjs';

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
      memory = pids.map((pid) => ({ name: commandName(pid), kib: pssKiB(pid) }));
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
  `proportional set size with a fresh vault: ${memory.map((m) => `${m.name} ${mib(m.kib)}`).join(', ')}; ` +
    `total ${mib(memory.reduce((s, m) => s + m.kib, 0))} MiB`,
);
