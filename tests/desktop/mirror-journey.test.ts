// The folder mirror in the real window: a folder chosen in Settings →
// Storage (the native dialog answered by the test host), the open note
// edited by another program, then mirroring stopped.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { EDITOR_TEXT, launch, testHostBinary, TITLES, until, welcomeListed } from './harness';

const HINT = `return document.querySelector('.zelvaquip-mirror-hint')?.textContent ?? null;`;

describe('the mirror folder in the desktop window', () => {
  const folder = mkdtempSync(join(tmpdir(), 'zq-mirror-journey-'));
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it('mirrors the notes to a chosen folder, follows an outside edit of the open note, and stops', async () => {
    const app = await launch({ binary: testHostBinary });
    try {
      await welcomeListed(app);
      const id = await app.run<string>(`return document.querySelector('.zelvaquip-row').dataset.id;`);

      // Settings → Storage → Choose…, the folder dialog answering `folder`.
      await app.run(`await zelvaquipRuntime.call('Test.AnswerDialog', args[0]); return null;`, folder);
      await app.run(`document.querySelector('.zelvaquip-settings-button').click(); return null;`);
      await until<boolean>(app, `return !!document.querySelector('[data-category="storage"]:not([hidden])');`, (v) => v === true);
      await app.run(`document.querySelector('[data-category="storage"]').click(); return null;`);
      await until<string | null>(app, `return document.querySelector('.zelvaquip-mirror-choose')?.textContent ?? null;`, (t) => t === 'Choose…');
      await app.run(`document.querySelector('.zelvaquip-mirror-choose').click(); return null;`);
      await until<string | null>(app, HINT, (t) => t === folder);
      expect(await app.run(`return document.querySelector('.zelvaquip-mirror-stop').hidden;`)).toBe(false);

      // The open note is a file now, and the index names it.
      const index = JSON.parse(readFileSync(join(folder, '.zelva', 'index.json'), 'utf8')) as Record<string, string>;
      const file = Object.keys(index).find((path) => index[path] === id);
      expect(file).toBeDefined();
      const stored = await app.run<{ content: string }>(`return await zelvaquipRuntime.call('Vault.Read', '', args[0]);`, id);
      expect(readFileSync(join(folder, file!), 'utf8')).toBe(stored.content);

      // Another program saves the file: the window shows the new text.
      writeFileSync(join(folder, file!), 'Edited elsewhere\nby another program');
      await until<string | null>(app, EDITOR_TEXT, (t) => t === 'Edited elsewhere\nby another program', 10_000);
      await until<string[]>(app, TITLES, (t) => Array.isArray(t) && t.includes('Edited elsewhere'));

      // Stop: the folder is left as it is and no longer followed.
      await app.run(`document.querySelector('.zelvaquip-mirror-stop').click(); return null;`);
      await until<string | null>(app, HINT, (t) => t !== null && t.startsWith('Sync Markdown files with a local folder.'));
      expect(await app.run(`return await zelvaquipRuntime.call('Mirror.Get', '');`)).toBe('');
      writeFileSync(join(folder, file!), 'Written after stopping');
      await new Promise((r) => setTimeout(r, 2000));
      const after = await app.run<{ content: string }>(`return await zelvaquipRuntime.call('Vault.Read', '', args[0]);`, id);
      expect(after.content).toBe('Edited elsewhere\nby another program');
      expect(await app.run(EDITOR_TEXT)).toBe('Edited elsewhere\nby another program');
    } finally {
      await app.close();
    }
  });
});
