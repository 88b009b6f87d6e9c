import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { afterAll, describe, expect, it } from 'vitest';
import { alive, childPids, launch, sandbox, until, type RunningApp } from './harness';

const run = promisify(execFile);
const ENTER = '\uE007';

/** Waits until no live app process is left, so the next launch gets the single-instance lock. */
async function quitted(ms = 15_000): Promise<void> {
  const end = Date.now() + ms;
  for (;;) {
    const { stdout } = await run('ps', ['-C', 'zelvaquip', '-o', 'stat=']).catch(() => ({ stdout: '' }));
    if (stdout.split('\n').every((s) => s.trim() === '' || s.trim().startsWith('Z'))) return;
    if (Date.now() > end) throw new Error('the app did not quit');
    await new Promise((r) => setTimeout(r, 100));
  }
}

const EDITOR_TEXT = `const lines = [...document.querySelectorAll('.zelvaquip-content > .zelvaquip-line')];
  return lines.length ? lines.map((l) => l.textContent.replace(/\\u200b/g, '')).join('\\n') : null;`;
const TITLES = `return [...document.querySelectorAll('.zelvaquip-row-title')].map((e) => e.textContent);`;

/** Kills the app as a power cut or a crash would: no handler runs. */
async function killHard(app: RunningApp): Promise<void> {
  const helpers = childPids(app.pid);
  process.kill(app.pid, 'SIGKILL');
  app.driver.kill();
  for (let i = 0; i < 100 && (alive(app.pid) || helpers.some(alive)); i++) await new Promise((r) => setTimeout(r, 100));
  await quitted();
}

describe('typing when the app is killed', () => {
  const box = sandbox();
  afterAll(() => box.remove());

  it('brings back, in the same note, what was typed more than 100 ms before a kill -9', async () => {
    let app = await launch({ box });
    const title = 'Killed while typing';
    const body = 'the quick brown fox jumps over the lazy dog and keeps going';
    const sent: { at: number; upTo: number }[] = [];
    try {
      await until<string[]>(app, TITLES, (t) => Array.isArray(t) && t[0] === 'Welcome to Zelva Quip');
      await app.run(`document.querySelector('.zelvaquip-compose').click();`);
      const found = await app.client.findElement('css selector', '.zelvaquip-input-bridge');
      const area = Object.values(found)[0] as string;
      await app.client.elementSendKeys(area, title + ENTER);
      await until<string[]>(app, TITLES, (t) => Array.isArray(t) && t[0] === title);
      // About 12 characters a second, one key per call, as a person types.
      for (let i = 0; i < body.length; i++) {
        const started = Date.now();
        await app.client.elementSendKeys(area, body[i]);
        sent.push({ at: Date.now(), upTo: i + 1 });
        await new Promise((r) => setTimeout(r, Math.max(0, 83 - (Date.now() - started))));
      }
      const killedAt = Date.now();
      await killHard(app);
      const owed = title + '\n' + body.slice(0, Math.max(0, ...sent.filter((s) => s.at <= killedAt - 100).map((s) => s.upTo)));

      app = await launch({ box });
      const shown = await until<string | null>(app, EDITOR_TEXT, (t) => typeof t === 'string' && t.startsWith(title));
      expect(shown!.startsWith(owed)).toBe(true);
      expect(shown!.length).toBeGreaterThan(title.length + 11);
      // Put back into the note itself, not into a copy.
      expect(await app.run<string[]>(TITLES)).toEqual([title, 'Welcome to Zelva Quip']);
      // And saved there like typing.
      await until<string | null>(
        app,
        `const id = document.querySelector('.zelvaquip-row')?.dataset.id;
         return id ? (await globalThis.zelvaquipRuntime.call('Vault.Read', '', id))?.content ?? null : null;`,
        (t) => t === shown,
      );
    } finally {
      await app.close();
    }
  });
});
