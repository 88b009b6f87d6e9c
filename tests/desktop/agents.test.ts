// A writing agent from registration to a run, through the page's bridge,
// with a scripted agent standing in for the real tool.
import { chmodSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type RunningApp, type Sandbox, alive, launch, sandbox } from './harness';

/** Lines of the "claude" stream-JSON dialect: text deltas, then the result. */
function claudeScript(): string {
  const delta = (text: string) =>
    JSON.stringify({ type: 'stream_event', event: { delta: { type: 'text_delta', text } } });
  return [
    '#!/bin/sh',
    // The prompt arrives on standard input; its size shows it arrived whole.
    'size=$(wc -c | tr -d " ")',
    `echo '${JSON.stringify({ type: 'system', subtype: 'init' })}'`,
    `echo '${delta('Once')}'; sleep 0.2`,
    `echo '${delta(' upon')}'; sleep 0.2`,
    `echo '${delta(' a time')}'; sleep 0.2`,
    `printf '{"type":"result","result":"Once upon a time (%s bytes)"}\\n' "$size"`,
  ].join('\n');
}

describe('writing agents in the desktop app', () => {
  let box: Sandbox;
  let app: RunningApp;
  let bin: string;

  beforeAll(async () => {
    box = sandbox();
    bin = join(box.root, 'bin');
    mkdirSync(bin);
    writeFileSync(join(bin, 'claude'), claudeScript());
    // A plain agent that never finishes and starts a helper of its own.
    writeFileSync(
      join(bin, 'vemo'),
      `#!/bin/sh\necho $$ > "${box.root}/vemo.pid"\nsleep 300 & echo $! > "${box.root}/helper.pid"\nsleep 300\n`,
    );
    for (const name of ['claude', 'vemo']) chmodSync(join(bin, name), 0o755);
    box.env.PATH = `${bin}:${box.env.PATH ?? '/usr/bin:/bin'}`;
    // Runs make their working folders here, where the tests can see them.
    mkdirSync(join(box.root, 'tmp'));
    box.env.TMPDIR = join(box.root, 'tmp');
    app = await launch({ box });
  });
  afterAll(async () => {
    await app?.close();
    box?.remove();
  });

  it('finds a tool on the PATH, switches it on and streams a run to the page', async () => {
    const prompt = 'Continue the story. '.repeat(5000); // 100,000 bytes, more than a pipe holds
    const result = await app.run<{ listed: unknown[]; text: string; events: { id: string; text: string }[] }>(
      `const [prompt] = args;
       const rt = globalThis.zelvaquipRuntime;
       const listed = await rt.call('Agents.List');
       await rt.call('Agents.Configure', 'claude', 'claude', true);
       const events = [];
       const off = rt.on('agent:writing', (p) => events.push(p));
       const text = await rt.call('Agents.Run', 'job-1', 'claude', prompt);
       await new Promise((r) => setTimeout(r, 100));
       off();
       return { listed, text, events };`,
      prompt,
    );
    expect(result.listed).toEqual(
      expect.arrayContaining([
        {
          id: 'claude',
          name: 'Claude Code',
          path: join(bin, 'claude'),
          command: 'claude',
          enabled: false,
          custom: false,
        },
      ]),
    );
    expect(result.text).toBe('Once upon a time (100000 bytes)');
    expect(result.events.map((e) => e.id)).toEqual(result.events.map(() => 'job-1'));
    // One event per delta (200 ms apart), or fewer when a busy machine merges two.
    const texts = result.events.map((e) => e.text);
    expect(texts.at(-1)).toBe('Once upon a time');
    expect(texts.every((t, i) => ['Once', 'Once upon', 'Once upon a time'].includes(t) && (i === 0 || t.length > texts[i - 1].length))).toBe(true);

    const file = join(box.userData, 'agents.json');
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(JSON.parse(readFileSync(file, 'utf8'))).toEqual(
      expect.arrayContaining([expect.objectContaining({ id: 'claude', enabled: true })]),
    );
  });

  it('refuses a switched-off agent and stops a run on request', async () => {
    const outcome = await app.run<{ refused: string; stopped: string }>(
      `const rt = globalThis.zelvaquipRuntime;
       const refused = await rt.call('Agents.Run', 'job-2', 'vemo', 'x').then(() => 'ran', (e) => e.message);
       await rt.call('Agents.Configure', 'vemo', 'vemo', true);
       const running = rt.call('Agents.Run', 'job-3', 'vemo', 'x').then(() => 'ran', (e) => e.message);
       await new Promise((r) => setTimeout(r, 500));
       await rt.call('Agents.Stop', 'job-3');
       return { refused, stopped: await running };`,
    );
    expect(outcome).toEqual({
      refused: 'agent unavailable or request too large',
      stopped: 'writing CLI failed or stopped',
    });
    const pids = ['vemo.pid', 'helper.pid'].map((f) => Number(readFileSync(join(box.root, f), 'utf8')));
    for (const pid of pids) expect(alive(pid)).toBe(false);
  });

  it('ends a running agent and everything it started when the app quits', async () => {
    for (const f of ['vemo.pid', 'helper.pid']) writeFileSync(join(box.root, f), '');
    await app.run(`globalThis.zelvaquipRuntime.call('Agents.Run', 'job-4', 'vemo', 'x'); return null;`);
    const started = Date.now() + 10_000;
    const pidOf = (f: string) => Number(readFileSync(join(box.root, f), 'utf8') || '0');
    while ((pidOf('vemo.pid') === 0 || pidOf('helper.pid') === 0) && Date.now() < started) {
      await new Promise((r) => setTimeout(r, 50));
    }
    const pids = [pidOf('vemo.pid'), pidOf('helper.pid')];
    for (const pid of pids) expect(alive(pid)).toBe(true);
    const runFolders = () => readdirSync(join(box.root, 'tmp')).filter((f) => f.startsWith('zelvaquip-writer-'));
    expect(runFolders()).toHaveLength(1);

    process.kill(app.pid, 'SIGTERM');
    const until = Date.now() + 10_000;
    while (alive(app.pid) && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
    expect(alive(app.pid)).toBe(false);
    for (const pid of pids) expect(alive(pid)).toBe(false);
    // The runs' working folders went with them.
    expect(runFolders()).toEqual([]);
  });
});
