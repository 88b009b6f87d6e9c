import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, describe, expect, it } from 'vitest';
import { composeNote, EDITOR_TEXT, launch, quitted, removeOnceQuit, sandbox, TITLES, TOP_NOTE_STORED, until, welcomeListed } from './harness';

const run = promisify(execFile);
const ENTER = '\uE007';

describe('the app in the desktop window', () => {
  const box = sandbox();
  afterAll(() => removeOnceQuit(box));

  it('keeps a note typed before quitting, in the window and in notes.sqlite', async () => {
    let app = await launch({ box });
    try {
      await welcomeListed(app);
      await app.client.elementSendKeys(await composeNote(app), `Desktop note${ENTER}typed in the window`);
      await until<string[]>(app, TITLES, (t) => Array.isArray(t) && t[0] === 'Desktop note');
      // Quit only once the last keystroke is in the vault, as a user who waited a moment would.
      await until<string | null>(app, TOP_NOTE_STORED, (t) => t === 'Desktop note\ntyped in the window');
    } finally {
      await app.close();
    }
    await quitted(box);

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
