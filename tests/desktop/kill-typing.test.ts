import { afterAll, describe, expect, it } from 'vitest';
import { alive, childPids, composeNote, EDITOR_TEXT, launch, quitted, sandbox, TITLES, TOP_NOTE_STORED, until, welcomeListed, type RunningApp } from './harness';

const ENTER = '\uE007';

/** Kills the app as a power cut or a crash would: no handler runs. */
async function killHard(app: RunningApp): Promise<void> {
  const helpers = childPids(app.pid);
  process.kill(app.pid, 'SIGKILL');
  app.driver.kill();
  for (let i = 0; i < 100 && (alive(app.pid) || helpers.some(alive)); i++) await new Promise((r) => setTimeout(r, 100));
  await quitted(app.box, 15_000);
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
      await welcomeListed(app);
      const area = await composeNote(app);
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
      await until<string | null>(app, TOP_NOTE_STORED, (t) => t === shown);
    } finally {
      await app.close();
    }
  });
});
