import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, describe, expect, it } from 'vitest';
import { launch, sandbox, until } from './harness';

const run = promisify(execFile);
const ENTER = '\uE007';

/** Waits until no live app process is left, so the next launch gets the single-instance lock. */
async function quitted(ms = 10_000): Promise<void> {
  const end = Date.now() + ms;
  for (;;) {
    const { stdout } = await run('ps', ['-C', 'zelvaquip', '-o', 'stat=']).catch(() => ({ stdout: '' }));
    if (stdout.split('\n').every((s) => s.trim() === '' || s.trim().startsWith('Z'))) return;
    if (Date.now() > end) throw new Error('the app did not quit');
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The note as drawn; these notes hold no Markdown marks, so every view draws them as written.
const EDITOR_TEXT = `const lines = [...document.querySelectorAll('.zelvaquip-content > .zelvaquip-line')];
  return lines.length ? lines.map((l) => l.textContent.replace(/\\u200b/g, '')).join('\\n') : null;`;
const TITLES = `return [...document.querySelectorAll('.zelvaquip-row-title')].map((e) => e.textContent);`;

describe('the app in the desktop window', () => {
  const box = sandbox();
  afterAll(async () => {
    await quitted();
    // The web process may still be writing its shader cache for a moment.
    for (let attempt = 0; ; attempt++) {
      try {
        box.remove();
        return;
      } catch (error) {
        if (attempt >= 20) throw error;
        await new Promise((r) => setTimeout(r, 250));
      }
    }
  });

  it('keeps a note typed before quitting, in the window and in notes.sqlite', async () => {
    let app = await launch({ box });
    try {
      await until<string[]>(app, TITLES, (t) => Array.isArray(t) && t[0] === 'Welcome to Zelva Quip');
      await app.run(`document.querySelector('.zelvaquip-compose').click();`);
      const area = await app.client.findElement('css selector', '.zelvaquip-input-bridge');
      await app.client.elementSendKeys(Object.values(area)[0] as string, `Desktop note${ENTER}typed in the window`);
      await until<string[]>(app, TITLES, (t) => Array.isArray(t) && t[0] === 'Desktop note');
      // Quit only once the last keystroke is in the vault, as a user who waited a moment would.
      await until<string | null>(
        app,
        `const rt = globalThis.zelvaquipRuntime;
         const id = document.querySelector('.zelvaquip-row')?.dataset.id;
         return id ? (await rt.call('Vault.Read', '', id))?.content ?? null : null;`,
        (t) => t === 'Desktop note\ntyped in the window',
      );
    } finally {
      await app.close();
    }
    await quitted();

    app = await launch({ box });
    try {
      expect(await until<string | null>(app, EDITOR_TEXT, (t) => t === 'Desktop note\ntyped in the window')).toBeTruthy();
      expect(await app.run(TITLES)).toEqual(['Desktop note', 'Welcome to Zelva Quip']);
    } finally {
      await app.close();
    }

    const { stdout } = await run('sqlite3', [
      join(box.userData, 'notes.sqlite'),
      "SELECT title || '|' || content FROM notes WHERE scope = '' AND deleted IS NULL ORDER BY updated DESC LIMIT 1;",
    ]);
    expect(stdout.trim()).toBe('Desktop note|Desktop note\ntyped in the window');
  });
});
