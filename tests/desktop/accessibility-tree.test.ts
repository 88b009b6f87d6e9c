// What a screen reader reads of the desktop window: its accessibility tree
// through AT-SPI, on a session bus of the test's own, read by Debian's
// Python bindings. The editor's input must hold the caret's line, and the
// notes list its notes.
import { type ChildProcess, execFile, spawn } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { composeNote, launch, sandbox, until, type RunningApp } from './harness';

const run = promisify(execFile);
const READER = join(import.meta.dirname, 'read-accessibility-tree.py');
const KEY = { enter: '\uE007', up: '\uE013' };

interface Tree {
  app: boolean;
  editor: { role: string; text: string; caret: number; line: string } | null;
  notes: string[] | null;
  nodes: number;
}

/** Starts a private session bus and resolves with its address once it listens. */
function sessionBus(env: NodeJS.ProcessEnv): Promise<{ bus: ChildProcess; address: string }> {
  return new Promise((resolve, reject) => {
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    bus.once('error', reject);
    bus.stdout?.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const line = out.split('\n')[0];
      if (out.includes('\n')) resolve({ bus, address: line.trim() });
    });
  });
}

describe('the accessibility tree of the desktop window', () => {
  const box = sandbox();
  let bus: ChildProcess | null = null;
  let app: RunningApp;

  beforeAll(async () => {
    const started = await sessionBus(box.env);
    bus = started.bus;
    // Accessibility goes over a bus that the session bus starts on request;
    // both live in the sandbox's runtime directory.
    box.env.DBUS_SESSION_BUS_ADDRESS = started.address;
    delete box.env.NO_AT_BRIDGE;
    // Starting the accessibility bus before the app: on a busy machine the
    // app's bridge may give up waiting for it and never join.
    await run('dbus-send', ['--session', '--print-reply', '--reply-timeout=60000', '--dest=org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus.GetAddress'], { env: box.env, timeout: 90_000 });
    app = await launch({ box });
    await until<number>(app, `return document.querySelectorAll('.zelvaquip-row-title').length;`, (n) => n > 0);
    const area = await composeNote(app);
    await app.client.elementSendKeys(area, `Shopping list${KEY.enter}milk and bread${KEY.enter}eggs${KEY.up}`);
    await until<number>(app, `return document.querySelectorAll('.zelvaquip-row-title').length;`, (n) => n === 2);
  });

  afterAll(async () => {
    await app?.close();
    // The accessibility bus and its registry end with the session bus.
    bus?.kill();
    box.remove();
  });

  it('shows the editor input holding the note around the caret, and the notes list its notes', async () => {
    // The tree follows the page a moment later: read until it shows the last key's effect.
    let tree: Tree | null = null;
    for (const end = Date.now() + 60_000; Date.now() < end; ) {
      const { stdout } = await run('/usr/bin/python3', [READER, String(app.pid), '30'], { env: box.env, timeout: 60_000 });
      tree = JSON.parse(stdout) as Tree;
      if (tree.editor?.line === 'milk and bread' && tree.notes?.length === 3) break;
      await new Promise((r) => setTimeout(r, 500));
    }
    if (!tree) throw new Error('no tree read');
    expect(tree.app).toBe(true);
    expect(tree.editor).toMatchObject({ text: 'Shopping list\nmilk and bread\neggs', line: 'milk and bread' });
    // The section heading, then one item per note, newest first.
    expect(tree.notes).toEqual([expect.stringMatching(/^recent$/i), expect.stringContaining('Shopping list'), expect.stringContaining('Welcome to Zelva Quip')]);
  });
});
