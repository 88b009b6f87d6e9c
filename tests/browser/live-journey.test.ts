import type { Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { createInvite, startServer, type TestServer } from '../../server/test/harness';
import { rowTitles, waitForApp, plainEditing, serveAppPerFile } from './app-page';

// Two browser contexts (two devices) on one account and one note, editing
// live over the real sync server's WebSocket, on the pages' real clocks.
const served = serveAppPerFile();
let server: TestServer;

beforeAll(async () => {
  server = await startServer(undefined, { ZQ_SERVER_ALLOWED_ORIGINS: new URL(served.url).origin });
});

afterAll(async () => {
  await server?.stop();
});

async function openDevice(): Promise<Page> {
  const page = await served.harness.openPage();
  await plainEditing(page);
  await page.goto(served.url);
  await waitForApp(page);
  return page;
}

async function signIn(page: Page, email: string, invite?: string): Promise<void> {
  await page.locator('.zelvaquip-account').click();
  const form = page.locator('.zelvaquip-account-form');
  if (invite) await form.getByRole('button', { name: 'Create account' }).click();
  await form.getByLabel('Server').fill(server.url);
  await form.getByLabel('Email').fill(email);
  await form.getByLabel('Password', { exact: true }).fill('correct horse');
  if (invite) await form.getByLabel('Invite code').fill(invite);
  const reloaded = page.waitForEvent('load');
  await form.locator('button[type=submit]').click();
  await reloaded;
  await waitForApp(page);
}

const until = <T>(fn: () => Promise<T> | T) => expect.poll(fn, { timeout: 30_000, interval: 100 });
const content = (page: Page) => page.locator('.zelvaquip-content').innerText();
const carets = (page: Page) => page.locator('.zelvaquip-remote-caret');

it('shows what one device types on the other with its caret and label, and drops the caret when that page closes', async () => {
  const invite = await createInvite(server.dataDir);
  const a = await openDevice();
  await signIn(a, 'lin@example.test', invite);
  await a.locator('.zelvaquip-account').click();
  await a.getByLabel('Display name').fill('Lin 🐢');
  await a.getByRole('button', { name: 'Save name' }).click();
  await a.keyboard.press('Escape');
  await a.getByRole('button', { name: 'New note' }).click();
  await a.keyboard.type('Live note\nfirst line');
  await until(() => a.locator('.zelvaquip-sync').getAttribute('data-status')).toBe('synced');

  const b = await openDevice();
  await signIn(b, 'lin@example.test');
  await until(() => rowTitles(b)).toEqual(['Live note']);
  await b.locator('.zelvaquip-row-title', { hasText: 'Live note' }).click();
  await b.locator('.zelvaquip-content').filter({ hasText: 'first line' }).waitFor();

  // Typed on one device, shown on the other with the typist's caret and name.
  // Each key is retried until the channel is open: keys typed before go by REST.
  await a.keyboard.press('Control+End');
  await until(async () => {
    await a.keyboard.type('!');
    return carets(b).count();
  }).toBe(1);
  await a.keyboard.type(' typed live 😀');
  await until(() => content(b)).toContain('typed live 😀');
  expect(await carets(b).locator('.zelvaquip-remote-flag').innerText()).toBe('Lin 🐢');

  // And back the other way, at the start of the note.
  await b.keyboard.press('Control+Home');
  await b.keyboard.type('From b. ');
  await until(() => content(a)).toMatch(/^From b\. Live note/);
  await until(() => carets(a).count()).toBe(1);
  await until(() => content(b)).toBe(await content(a));

  // The collaborator leaves: its caret goes.
  await a.close();
  await until(() => carets(b).count()).toBe(0);
  expect(served.harness.pageErrors).toEqual([]);
});
