import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type RunningApp, alive, appBinary, childPids, launch, sandbox, testHostBinary } from './harness';

const run = promisify(execFile);
const noteId = '01890a5d-ac96-774b-bcce-b302099a8057';
const otherId = '01890a5d-ac96-774b-bcce-b302099a8058';

/** X windows with names, such as `0x1 "Zelva Quip": ()  1060x760+0+0  +0+0`. */
async function appWindows(): Promise<string[]> {
  const { stdout } = await run('xwininfo', ['-root', '-tree']);
  return stdout.split('\n').filter((line) => line.includes('"'));
}

describe('the desktop window', () => {
  let app: RunningApp;

  beforeAll(async () => {
    app = await launch({ binary: testHostBinary });
  });
  afterAll(async () => {
    await app?.close();
  });

  it('opens "Zelva Quip" at 1060x760 on the page origin, with a private user-data directory', async () => {
    // The title follows the page's ("<note> — Zelva Quip").
    expect((await appWindows()).some((line) => line.includes('Zelva Quip"') && line.includes('1060x760'))).toBe(
      true,
    );
    expect(await app.run('return location.href;')).toBe('zelvaquip://app/');
    expect(await app.run('return zelvaquipRuntime.platform;')).toBe('linux');
    expect(statSync(app.box.userData).mode & 0o777).toBe(0o700);
    expect(existsSync(join(app.box.userData, 'notes.sqlite'))).toBe(true);
    expect(statSync(join(app.box.userData, 'WebKit')).mode & 0o777).toBe(0o700);
    expect(existsSync(join(app.box.userData, 'updates.sqlite'))).toBe(false);
  });

  it('round-trips vault calls through the bridge, passing native errors through', async () => {
    const result = await app.run<Record<string, unknown>>(
      `const [id, other] = args;
       const rt = globalThis.zelvaquipRuntime;
       const fail = (p) => p.then(() => 'resolved', (e) => e.message);
       const written = await rt.call('Vault.Write', '', id, 'Title', '# Title\\nbody', false);
       const again = await rt.call('Vault.Write', '', id, 'Title', '# Title\\nmore');
       return {
         written, rev: again.rev,
         read: await rt.call('Vault.Read', '', id),
         missing: await rt.call('Vault.Read', '', other),
         list: await rt.call('Vault.List', ''),
         syncState: await rt.call('Vault.ReadSyncState', 'never written'),
         badId: await fail(rt.call('Vault.Write', '', 'not-a-note', 't', 'c', false)),
         badArg: await fail(rt.call('Vault.Delete', '', id, 'seven')),
         unbound: await fail(rt.call('Vault.Nope')),
         broken: (await rt.call('Vault.Write', '', other, 't', 'a\\ud800b', false)).content,
         deleted: await rt.call('Vault.Delete', '', other, 0),
         errorMethod: await rt.call('Vault.Write', '', 'x').catch((e) => e.method),
         codes: {
           badId: await rt.call('Vault.Write', '', 'not-a-note', 't', 'c', false).catch((e) => e.code),
           badArg: await rt.call('Vault.Delete', '', id, 'seven').catch((e) => e.code),
           unbound: await rt.call('Vault.Nope').catch((e) => e.code),
         },
       };`,
      noteId,
      otherId,
    );
    expect(result.written).toMatchObject({ id: noteId, title: 'Title', content: '# Title\nbody', rev: 1, deletedAt: null });
    expect(result.rev).toBe(2);
    expect(result.read).toMatchObject({ id: noteId, content: '# Title\nmore', rev: 2 });
    expect(result.missing).toBeNull();
    // The page itself may have written a welcome note beside ours.
    expect(result.list).toEqual(
      expect.arrayContaining([
        expect.objectContaining({ id: noteId, title: 'Title', content: '', createdAt: 0, rev: 2 }),
      ]),
    );
    expect(result.syncState).toBe('');
    expect(result.badId).toBe('expected UUIDv7 note ID');
    expect(result.badArg).toBe('cannot decode argument 3: expected integer, got string');
    expect(result.unbound).toBe('method Vault.Nope is not bound');
    expect(result.broken).toBe('a\ufffdb');
    expect(result.deleted).toBeNull();
    expect(result.errorMethod).toBe('Vault.Write');
    expect(result.codes).toEqual({ badId: 'invalid-argument', badArg: 'invalid-argument', unbound: 'not-bound' });
  });

  it('delivers a broadcast event to the page without running its text', async () => {
    const payload = { scope: `x'"\`</script>\u2028\${1}`, changedIds: ['a', 'ü😀'] };
    const got = await app.run<unknown[]>(
      `const [payload] = args;
       const seen = [];
       const off = zelvaquipRuntime.on('mirror:changed', (p) => seen.push(p));
       const other = zelvaquipRuntime.on('agent:writing', () => seen.push('wrong event'));
       await zelvaquipRuntime.call('Test.Emit', 'mirror:changed', payload);
       for (let i = 0; i < 100 && seen.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
       off(); other();
       await zelvaquipRuntime.call('Test.Emit', 'mirror:changed', payload);
       await new Promise((r) => setTimeout(r, 200));
       return seen;`,
      payload,
    );
    expect(got).toEqual([payload]);
    // Only the shell can deliver: a page that fakes a delivery is ignored.
    const faked = await app.run<number>(
      `let n = 0;
       zelvaquipRuntime.on('mirror:changed', () => n++);
       zelvaquipRuntime.deliver('guess', 'mirror:changed', '{}');
       return n;`,
    );
    expect(faked).toBe(0);
  });

  it('keeps the page on its origin and opens no windows', async () => {
    await app.run(`location.href = 'https://example.com/'; return null;`);
    await new Promise((r) => setTimeout(r, 500));
    expect(await app.run('return location.origin + location.pathname;')).toBe('zelvaquip://app/');
    expect(await app.run(`return window.open('zelvaquip://app/') === null;`)).toBe(true);
  });

  it('refuses bridge messages that do not come from its runtime', async () => {
    const reply = await app.run(
      `const message = JSON.stringify({ t: 'guess', n: 'Vault.List', a: [''] });
       return window.webkit.messageHandlers.zelvaquip.postMessage(message);`,
    );
    expect(reply).toBe('{"c":"failed","e":"bridge call refused"}');
  });

  it('cancels the calls of a page that reloads, and the reloaded page still works', async () => {
    await app.run(`zelvaquipRuntime.call('Test.WaitForCancel'); return null;`);
    await new Promise((r) => setTimeout(r, 200));
    await app.client.refresh();
    await app.ready();
    const until = Date.now() + 5_000;
    let cancelled = 0;
    while (cancelled === 0 && Date.now() < until) {
      cancelled = await app.run<number>(`return zelvaquipRuntime.call('Test.Cancelled');`);
    }
    expect(cancelled).toBe(1);
    const read = await app.run<{ id: string }>(`return zelvaquipRuntime.call('Vault.Read', '', args[0]);`, noteId);
    expect(read.id).toBe(noteId);
  });

  it('shows the app again after a navigation to a path the page files do not have', async () => {
    for (const path of ['..%2f..%2fetc/passwd', 'missing.js', 'assets/..%2f..%2fnotes.sqlite']) {
      await app.run('setTimeout(() => { location.href = args[0]; }, 0); return null;', `zelvaquip://app/${path}`);
      const until = Date.now() + 10_000;
      let state = '';
      while (state !== 'zelvaquip://app/ complete' && Date.now() < until) {
        await new Promise((r) => setTimeout(r, 100));
        state = await app
          .run<string>('return location.href + " " + document.readyState;')
          .catch(() => '');
      }
      expect(state, path).toBe('zelvaquip://app/ complete');
      await app.ready();
      expect(await app.run('return Array.isArray(await zelvaquipRuntime.call("Vault.List", ""));'), path).toBe(true);
    }
  });

  it('serves replaced page files after the page reloads itself', async () => {
    const page = '<!doctype html><meta charset="utf-8"><title>Swapped</title><p>new page</p>';
    await app.run(`await zelvaquipRuntime.call('Test.Replace', args[0]); zelvaquipRuntime.call('Test.Reload'); return null;`, page);
    const until = Date.now() + 10_000;
    let title = '';
    while (title !== 'Swapped' && Date.now() < until) {
      title = await app.run<string>('return document.title;').catch(() => '');
      await new Promise((r) => setTimeout(r, 50));
    }
    expect(title).toBe('Swapped');
    await app.ready();
    expect(await app.run(`return zelvaquipRuntime.call('Vault.Read', '', args[0]).then((n) => n.id);`, noteId)).toBe(
      noteId,
    );
  });
});

describe('a second launch', () => {
  it('exits 0 at once, touches nothing and leaves the first instance running, whatever its runtime directory', async () => {
    const app = await launch();
    try {
      // The lock is in the user-data directory, so a launch that sees another
      // runtime directory, or none at all, is refused just the same.
      const other = sandbox();
      const cases: Array<[string, NodeJS.ProcessEnv]> = [
        ['the same runtime directory', { ...app.box.env }],
        ['another runtime directory', { ...app.box.env, XDG_RUNTIME_DIR: other.runtimeDir }],
        ['no runtime directory', { ...app.box.env, XDG_RUNTIME_DIR: '' }],
      ];
      const before = readdirSync(app.box.userData).sort();
      for (const [name, env] of cases) {
        const started = Date.now();
        const status = await new Promise<number | null>((done) => {
          const child = spawn(appBinary, [], { env, stdio: 'ignore' });
          child.once('exit', (code) => done(code));
        });
        expect(status, name).toBe(0);
        expect(Date.now() - started, name).toBeLessThan(10_000);
        expect(readdirSync(app.box.userData).sort(), name).toEqual(before);
      }
      expect(readdirSync(other.runtimeDir)).toEqual([]);
      other.remove();
      expect(await app.run('return Array.isArray(await zelvaquipRuntime.call("Vault.List", ""));')).toBe(true);
    } finally {
      await app.close();
    }
  });
});

describe('a notes file that cannot be opened', () => {
  it('is explained in a dialog instead of a line on standard error, and the file is left alone', async () => {
    const box = sandbox();
    try {
      mkdirSync(box.userData, { recursive: true, mode: 0o700 });
      const damaged = Buffer.alloc(8192, 0x7a);
      writeFileSync(join(box.userData, 'notes.sqlite'), damaged);
      const child = spawn(appBinary, [], { env: box.env, stdio: 'ignore' });
      const exited = new Promise<void>((done) => child.once('exit', () => done()));
      const until = Date.now() + 15_000;
      let windows: string[] = [];
      while (!windows.join('\n').includes('Notes cannot be opened') && Date.now() < until) {
        await new Promise((r) => setTimeout(r, 100));
        windows = await appWindows();
      }
      child.kill('SIGTERM');
      await exited;
      expect(windows.join('\n')).toContain('Notes cannot be opened');
      expect(readFileSync(join(box.userData, 'notes.sqlite')).equals(damaged)).toBe(true);
    } finally {
      box.remove();
    }
  });
});

describe('quitting', () => {
  it('cancels calls in flight, waits for them and closes the database before exiting', async () => {
    const app = await launch({ binary: testHostBinary });
    try {
      await app.run(`await zelvaquipRuntime.call('Vault.Write', '', args[0], 't', 'kept', false); return null;`, noteId);
      // A call that only returns once its context is cancelled, and one
      // waiting on a dialog that nobody answers.
      await app.run(`zelvaquipRuntime.call('Test.WaitForCancel'); zelvaquipRuntime.call('Test.Pick'); return null;`);
      const windows = Date.now() + 5_000;
      while (!(await appWindows()).join('\n').includes('Pick a folder') && Date.now() < windows) {
        await new Promise((r) => setTimeout(r, 50));
      }
      expect((await appWindows()).join('\n')).toContain('Pick a folder');
      expect(existsSync(join(app.box.userData, 'notes.sqlite-wal'))).toBe(true);
      process.kill(app.pid, 'SIGTERM');
      const until = Date.now() + 10_000;
      while (alive(app.pid) && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
      expect(alive(app.pid)).toBe(false);
      // The last connection's close checkpoints and removes the journal.
      expect(existsSync(join(app.box.userData, 'notes.sqlite-wal'))).toBe(false);
      expect(existsSync(join(app.box.runtimeDir, 'Zelvaquip.sock'))).toBe(false);
    } finally {
      await app.close();
    }
  });
});

describe('quitting with unsaved work', () => {
  // Closing the window takes the same path as the termination signal used
  // here: the windows are hidden first, which the page answers with a save.
  // A page may also save in steps, busy between them (a write in flight when
  // it was hidden, then the edits made meanwhile): every step must land, even
  // the ones that begin after the first quarter second.
  const onHide = [
    {
      name: 'one save',
      body: `zelvaquipRuntime.call('Vault.Write', '', args[0], 'Last', 'saved on hide', false);`,
    },
    {
      name: 'a save in steps with work between them',
      body: `for (let i = 0; i < 8; i++) {
               await zelvaquipRuntime.call('Vault.Write', '', args[0], 'Step', 'step ' + i, false);
               const busy = performance.now() + 40;
               while (performance.now() < busy) {}
             }
             zelvaquipRuntime.call('Vault.Write', '', args[0], 'Last', 'saved on hide', false);`,
    },
  ];
  it.each(onHide)("lets the page's last save on being hidden land before the app quits: $name", async ({ body }) => {
    const box = sandbox();
    try {
      let app = await launch({ box });
      await app.run(
        `document.addEventListener('visibilitychange', async () => {
           if (document.visibilityState === 'hidden') {
             ${body}
           }
         });
         return null;`,
        otherId,
      );
      const first = app.pid;
      process.kill(first, 'SIGTERM');
      for (let i = 0; i < 100 && alive(first); i++) await new Promise((r) => setTimeout(r, 50));
      expect(alive(first)).toBe(false);
      await app.close();
      app = await launch({ box });
      try {
        const note = await app.run<{ content: string } | null>(
          `return zelvaquipRuntime.call('Vault.Read', '', args[0]);`,
          otherId,
        );
        expect(note?.content).toBe('saved on hide');
      } finally {
        await app.close();
      }
    } finally {
      box.remove();
    }
  });
});

describe('a page whose web process dies', () => {
  it('has its calls cancelled and is loaded again', async () => {
    const app = await launch({ binary: testHostBinary });
    try {
      await app.run(`zelvaquipRuntime.call('Test.WaitForCancel'); return null;`);
      await new Promise((r) => setTimeout(r, 200));
      const webProcesses = () =>
        childPids(app.pid).filter((pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces'));
      const crashed = webProcesses();
      expect(crashed.length).toBeGreaterThan(0);
      // The driver ends its session when the page crashes; the log tells the rest.
      for (const pid of crashed) process.kill(pid, 'SIGKILL');
      const until = Date.now() + 15_000;
      const done = () =>
        app.log().includes('test: call cancelled') &&
        app.log().includes('web view: page process ended; reloading') &&
        webProcesses().some((pid) => !crashed.includes(pid));
      while (!done() && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
      expect(app.log()).toContain('test: call cancelled');
      expect(webProcesses().filter((pid) => !crashed.includes(pid)).length).toBeGreaterThan(0);
      expect(alive(app.pid)).toBe(true);
    } finally {
      await app.close();
    }
  });
});
