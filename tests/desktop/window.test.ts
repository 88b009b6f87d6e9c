import { type ChildProcess, execFile, spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, expect, it } from 'vitest';
import { alive, appBinary, launch, sandbox, testHostBinary } from './harness';

const run = promisify(execFile);
const noteId = '01890a5d-ac96-774b-bcce-b302099a8057';
// The bridge's worker bound (CallPool::kDefaultMaxThreads).
const poolBound = 16;

async function windowNames(): Promise<string[]> {
  const { stdout } = await run('xwininfo', ['-root', '-tree']);
  return stdout.split('\n').filter((line) => line.includes('"'));
}

const threads = (pid: number) => readdirSync(`/proc/${pid}/task`).length;
/** The bridge's worker threads (named by CallPool). */
const callThreads = (pid: number) =>
  readdirSync(`/proc/${pid}/task`).filter((t) => {
    try {
      return readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim() === 'zq-call';
    } catch {
      return false;
    }
  }).length;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** True while a process has a mapped window. */
async function showsWindow(pid: number): Promise<boolean> {
  // xdotool exits 1 when it finds no window.
  const found = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]).catch(() => null);
  return found !== null && found.stdout.trim() !== '';
}

/**
 * The exit code of a child, or, when it has not ended within `ms`, where its
 * threads wait (so that a stuck launch fails with a lead instead of hanging).
 */
function exitOf(child: ChildProcess, ms: number): Promise<number | string | null> {
  return new Promise((done) => {
    const timer = setTimeout(() => {
      const pid = child.pid ?? 0;
      let where = 'unknown';
      try {
        where = readdirSync(`/proc/${pid}/task`)
          .map((t) => readFileSync(`/proc/${pid}/task/${t}/wchan`, 'utf8'))
          .join(', ');
      } catch {
        // gone meanwhile
      }
      child.kill('SIGKILL');
      done(`still running after ${ms} ms, its threads waiting in: ${where}`);
    }, ms);
    child.once('exit', (code) => (clearTimeout(timer), done(code)));
    child.once('error', (error) => (clearTimeout(timer), done(String(error))));
  });
}

/** Waits up to `ms` for a process to end. */
async function exited(pid: number, ms: number): Promise<void> {
  const end = Date.now() + ms;
  while (alive(pid) && Date.now() < end) await sleep(50);
}

/** Processes of this program whose runtime directory is `dir`. */
function instancesIn(dir: string): number[] {
  return readdirSync('/proc')
    .filter((e) => /^\d+$/.test(e))
    .map(Number)
    .filter((pid) => {
      try {
        return (
          readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('zelvaquip') &&
          readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`XDG_RUNTIME_DIR=${dir}`) &&
          alive(pid)
        );
      } catch {
        return false;
      }
    });
}

describe('the window', () => {
  it("follows the page's title, and shows the app's name when the page has none", async () => {
    const app = await launch({ binary: testHostBinary });
    try {
      for (const [set, shown] of [
        ['Groceries - Zelva Quip', '"Groceries - Zelva Quip"'],
        ['', '"Zelva Quip"'],
      ]) {
        await app.run('document.title = args[0]; return null;', set);
        const until = Date.now() + 30_000;
        while (!(await windowNames()).some((l) => l.includes(shown)) && Date.now() < until) await sleep(50);
        expect((await windowNames()).some((l) => l.includes(shown))).toBe(true);
      }
    } finally {
      await app.close();
    }
  });

  it("quits on Ctrl+Q the way closing does: the page's save on being hidden lands", async () => {
    const box = sandbox();
    try {
      let app = await launch({ box });
      await app.run(
        `document.addEventListener('visibilitychange', () => {
           if (document.visibilityState === 'hidden')
             zelvaquipRuntime.call('Vault.Write', '', args[0], 'Last', 'saved on Ctrl+Q', false);
         });
         return null;`,
        noteId,
      );
      const first = app.pid;
      // A real key press at the X server, as the user's keyboard makes it.
      // Focus first, then press and release with no target window: given a
      // window, xdotool sends each event by whichever way suits the focus at
      // that moment, so the release of a key that closed the window is sent
      // to a window that no longer exists, the key stays down at the server,
      // and its auto-repeat quits the next window to take the focus.
      await run('xdotool', ['search', '--onlyvisible', '--name', 'Zelva Quip', 'windowfocus', '--sync']);
      try {
        await run('xdotool', ['key', 'ctrl+q']);
      } finally {
        await run('xdotool', ['keyup', 'q', 'ctrl']);
      }
      await exited(first, 30_000);
      expect(alive(first)).toBe(false);
      await app.close();
      app = await launch({ box });
      try {
        const note = await app.run<{ content: string } | null>(
          `return zelvaquipRuntime.call('Vault.Read', '', args[0]);`,
          noteId,
        );
        expect(note?.content).toBe('saved on Ctrl+Q');
      } finally {
        await app.close();
      }
    } finally {
      box.remove();
    }
  });
});

describe('a flood of bridge calls', () => {
  it('runs 30,000 queued writes on a bounded number of threads; a quit during them honours a relaunch', async () => {
    const app = await launch({ binary: testHostBinary });
    try {
      await app.run(`await zelvaquipRuntime.call('Vault.Write', '', args[0], 't', 'first', false); return null;`, noteId);
      await sleep(500);
      const before = threads(app.pid);
      await app.run(
        `const [id] = args;
         globalThis.flood = { done: 0, failed: 0 };
         for (let i = 0; i < 30000; i++) {
           zelvaquipRuntime
             .call('Vault.Write', '', id, 't', 'write ' + i + ' ' + 'x'.repeat(2000))
             .then(() => flood.done++, () => flood.failed++);
         }
         return null;`,
        noteId,
      );
      let most = before;
      let mostWorkers = 0;
      const sampleUntil = Date.now() + 3_000;
      while (Date.now() < sampleUntil) {
        most = Math.max(most, threads(app.pid));
        mostWorkers = Math.max(mostWorkers, callThreads(app.pid));
        await sleep(20);
      }
      expect(mostWorkers).toBeGreaterThan(0);
      expect(mostWorkers).toBeLessThanOrEqual(poolBound);
      // The web engine's own threads come and go a little beside the pool's;
      // a thread per call would add thousands.
      expect(most - before).toBeLessThanOrEqual(poolBound + 16);
      const progress = await app.run<{ done: number; failed: number }>('return flood;');
      expect(progress.failed).toBe(0);

      // Quit with writes still queued; a launch meanwhile is not lost.
      const runtime = app.box.runtimeDir;
      expect(await showsWindow(app.pid)).toBe(true);
      const quitAt = Date.now();
      process.kill(app.pid, 'SIGTERM');
      // The quit hides the window first and then, with writes queued, waits
      // seconds for them: the launch lands in that wait.
      while ((await showsWindow(app.pid)) && Date.now() - quitAt < 30_000) await sleep(50);
      expect(alive(app.pid)).toBe(true);
      const second = spawn(appBinary, [], { env: app.box.env, stdio: 'ignore' });
      const handedOver = await exitOf(second, 60_000);
      expect(handedOver).toBe(0);
      await exited(app.pid, 60_000);
      expect(alive(app.pid)).toBe(false);
      let relaunched: number[] = [];
      for (const end = Date.now() + 30_000; relaunched.length === 0 && Date.now() < end; await sleep(50)) {
        relaunched = instancesIn(runtime).filter((pid) => pid !== app.pid);
      }
      expect(relaunched.length).toBe(1);
      const socket = join(runtime, 'Zelvaquip.sock');
      for (const end = Date.now() + 30_000; !existsSync(socket) && Date.now() < end; ) await sleep(50);
      expect(existsSync(socket)).toBe(true);
      process.kill(relaunched[0], 'SIGTERM');
      await exited(relaunched[0], 30_000);
      // The note holds one whole write of the flood. Whether the quit cut the
      // flood short depends on how many calls were still on their way from
      // the page when it began, so that is not judged here.
      const { stdout } = await run('sqlite3', [
        join(app.box.userData, 'notes.sqlite'),
        `SELECT content FROM notes WHERE id = '${noteId}';`,
      ]);
      expect(stdout).toMatch(/^write \d+ x{2000}\n$/);
    } finally {
      await app.close();
    }
  });
});
