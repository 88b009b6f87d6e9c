import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, noteId, pushNote, register, startServer, type Account, type TestServer } from '../../server/test/harness';
import { REPO_ROOT, startHarness, type Harness } from '../browser/harness';
import { EDITOR_TEXT, editorInput, launch, openSignInForm, submitSignIn, TITLES, until, type RunningApp } from './harness';

// The real desktop window signed in to the real sync server on a loopback
// port: notes travel both ways, and the window and a Chromium page on the
// same account type into one note live. Everything waits on conditions with
// room for a loaded machine, where a note may wait for the next pass (15 s).
const run = promisify(execFile);
const ENTER = '\uE007';
const WAIT = 60_000;

const CARETS = `return document.querySelectorAll('.zelvaquip-remote-caret').length;`;

let server: TestServer;
let harness: Harness;
let pageUrl: string;
let account: Account;
let app: RunningApp;

beforeAll(async () => {
  harness = await startHarness();
  // The page the window runs, served to Chromium too, so the server must allow its origin.
  pageUrl = (await harness.serveDirectory(join(REPO_ROOT, 'build/page-dist'))) + '/';
  server = await startServer(undefined, { ZQ_SERVER_ALLOWED_ORIGINS: new URL(pageUrl).origin });
  account = await register(server, 'desk@example.test');
  app = await launch();
});

afterAll(async () => {
  await app?.close();
  await harness?.close();
  await server?.stop();
});

/** Sends keys to the window's editor, where its caret is. */
async function typeInWindow(text: string): Promise<void> {
  await app.client.elementSendKeys(await editorInput(app), text);
}

/** Every live note's text on the server, as a fresh device pulls it. */
async function serverTexts(): Promise<string[]> {
  const answer = await call(server, account, 'GET', '/api/v2/sync?since=0');
  expect(answer.status).toBe(200);
  const notes = answer.body.notes as { content: string; deletedAt: number | null }[];
  return notes.filter((n) => n.deletedAt == null).map((n) => n.content);
}

const poll = <T>(fn: () => Promise<T> | T) => expect.poll(fn, { timeout: WAIT, interval: 200 });

describe('the desktop window on the sync server', () => {
  it('signs in, receives a note written elsewhere into the window and notes.sqlite, and sends one written in the window', async () => {
    await openSignInForm(app, WAIT);
    await submitSignIn(app, { url: server.url, email: account.email, password: account.password }, WAIT);

    expect((await pushNote(server, account, noteId(), 0, 'From the phone\nwritten elsewhere')).status).toBe(200);
    await until<string[]>(app, TITLES, (t) => Array.isArray(t) && t.includes('From the phone'), WAIT);

    await app.run(`document.querySelector('.zelvaquip-compose').click();`);
    await typeInWindow(`Desk note${ENTER}written in the window`);
    await poll(serverTexts).toContain('Desk note\nwritten in the window');

    const { stdout } = await run('sqlite3', [
      join(app.box.userData, 'notes.sqlite'),
      "SELECT content FROM notes WHERE deleted IS NULL AND title = 'From the phone';",
    ]);
    expect(stdout.trim()).toBe('From the phone\nwritten elsewhere');
  });

  it('types live into one note with a Chromium page, each seeing the other’s text and caret', async () => {
    const page: Page = await harness.openPage();
    await page.addInitScript(() => {
      if (localStorage.getItem('zelvaquip:vim') == null) localStorage.setItem('zelvaquip:vim', '0');
      if (localStorage.getItem('zelvaquip:viewMode:v2') == null) localStorage.setItem('zelvaquip:viewMode:v2', 'source');
    });
    await page.goto(pageUrl);
    await page.locator('.zelvaquip-account').click();
    const form = page.locator('.zelvaquip-account-form');
    await form.getByLabel('Server').fill(server.url);
    await form.getByLabel('Email').fill(account.email);
    await form.getByLabel('Password', { exact: true }).fill(account.password);
    const reloaded = page.waitForEvent('load');
    await form.locator('button[type=submit]').click();
    await reloaded;
    await page.locator('.zelvaquip-row-title', { hasText: 'Desk note' }).click({ timeout: WAIT });
    const content = () => page.evaluate<string | null>(`(() => { ${EDITOR_TEXT} })()`);
    await poll(content).toContain('written in the window');

    // The window opens the same note.
    await until(
      app,
      `const row = [...document.querySelectorAll('.zelvaquip-row')].find((r) => r.textContent.includes('Desk note'));
       row?.click();
       return !!row;`,
      (v) => v === true,
      WAIT,
    );
    await until<string | null>(app, EDITOR_TEXT, (t) => t?.startsWith('Desk note') === true, WAIT);

    // Keys typed before the live channel is open go by the passes: each is
    // retried until the collaborator's caret shows in the window.
    await page.keyboard.press('Control+End');
    await poll(async () => {
      await page.keyboard.type('!');
      return app.run<number>(CARETS);
    }).toBe(1);
    await page.keyboard.type(' typed in Chromium 😀');
    await until<string | null>(app, EDITOR_TEXT, (t) => t?.includes('typed in Chromium 😀') === true, WAIT);

    await typeInWindow(' typed in the window');
    await poll(content).toContain('typed in the window');
    await poll(() => page.locator('.zelvaquip-remote-caret').count()).toBe(1);

    // Both end on one text, which the server holds too.
    const final = await until<string | null>(app, EDITOR_TEXT, (t) => t?.includes('typed in the window') === true, WAIT);
    await poll(content).toBe(final);
    await poll(serverTexts).toContain(final);
    expect(harness.pageErrors).toEqual([]);
  });
});
