// Settings in the real window, where Storage speaks to the native mirror: the
// category shows in its place, a chosen folder and a changed theme are both
// there again after the app was quit and started anew on the same data.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { launch, sandbox, testHostBinary, until } from './harness';

const HINT = `return document.querySelector('.zelvaquip-mirror-hint')?.textContent ?? null;`;
const SHOWN_CATEGORIES = `return [...document.querySelectorAll('.zelvaquip-settings-category:not([hidden])')].map((b) => b.dataset.category);`;
const PANE = `return document.querySelector('.zelvaquip-settings:not([hidden])')?.dataset.pane ?? null;`;

/** A key press the way the window receives it. */
const press = (key: string, ctrl = false) =>
  `document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: ${JSON.stringify(key)}, ctrlKey: ${ctrl}, bubbles: true, cancelable: true })); return null;`;

describe('Settings in the desktop window', () => {
  const box = sandbox();
  const folder = mkdtempSync(join(tmpdir(), 'zq-settings-journey-'));
  afterAll(() => {
    rmSync(folder, { recursive: true, force: true });
    box.remove();
  });

  it('keeps the Storage folder and the theme across a restart', async () => {
    let app = await launch({ binary: testHostBinary, box });
    try {
      await until<number>(app, `return document.querySelectorAll('.zelvaquip-row').length;`, (n) => n > 0);
      await until<string[]>(app, SHOWN_CATEGORIES, (c) => Array.isArray(c) && c.includes('storage'));
      await app.run(press(',', true));
      await until<string | null>(app, PANE, (p) => p === 'appearance');
      const shown = await app.run<string[]>(SHOWN_CATEGORIES);
      expect(shown.slice(0, 2)).toEqual(['appearance', 'editor']);
      expect(shown.indexOf('storage')).toBeGreaterThan(shown.indexOf('editor'));

      await app.run(`[...document.querySelectorAll('.zelvaquip-theme-choice')].find((b) => b.dataset.value === 'honey').click(); return null;`);
      expect(await app.run(`return document.documentElement.dataset.theme;`)).toBe('honey');

      await app.run(`await zelvaquipRuntime.call('Test.AnswerDialog', args[0]); return null;`, folder);
      await app.run(`document.querySelector('[data-category="storage"]').click(); return null;`);
      await until<string | null>(app, PANE, (p) => p === 'storage');
      await until<string | null>(app, `return document.querySelector('.zelvaquip-mirror-choose')?.textContent ?? null;`, (t) => t === 'Choose…');
      await app.run(`document.querySelector('.zelvaquip-mirror-choose').click(); return null;`);
      await until<string | null>(app, HINT, (t) => t === folder);
      await app.run(press('Escape'));
      await until<string | null>(app, PANE, (p) => p === null);
    } finally {
      await app.close();
    }

    app = await launch({ binary: testHostBinary, box });
    try {
      await until<number>(app, `return document.querySelectorAll('.zelvaquip-row').length;`, (n) => n > 0);
      expect(await app.run(`return document.documentElement.dataset.theme;`)).toBe('honey');
      await until<string[]>(app, SHOWN_CATEGORIES, (c) => Array.isArray(c) && c.includes('storage'));
      await app.run(`document.querySelector('.zelvaquip-settings-button').click(); return null;`);
      await app.run(`document.querySelector('[data-category="storage"]').click(); return null;`);
      await until<string | null>(app, HINT, (t) => t === folder);
      expect(await app.run(`return await zelvaquipRuntime.call('Mirror.Get', '');`)).toBe(folder);
    } finally {
      await app.close();
    }
  });
});
