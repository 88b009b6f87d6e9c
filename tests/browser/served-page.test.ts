import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createInvite, startServer, type TestServer } from '../../server/test/harness';
import { rowTitles, waitForApp, plainEditing } from './app-page';
import { REPO_ROOT, startHarness, type Harness } from './harness';

// The page as a self-hoster runs it: built as production builds it and
// served by the real sync server at its root, nothing else in between. The
// page's own origin is its default server, so no CORS setting is needed.
let harness: Harness;
let work = '';
let server: TestServer;

beforeAll(async () => {
  harness = await startHarness();
  work = await mkdtemp(join(tmpdir(), 'zq-served-page-'));
  await build({ configFile: join(REPO_ROOT, 'vite.config.ts'), logLevel: 'warn', build: { outDir: join(work, 'dist'), emptyOutDir: true } });
  server = await startServer(undefined, { ZQ_SERVER_PAGE: join(work, 'dist') });
});

afterAll(async () => {
  await harness?.close();
  await server?.stop();
  if (work) await rm(work, { recursive: true, force: true });
});

const until = <T>(fn: () => Promise<T> | T) => expect.poll(fn, { timeout: 30_000, interval: 100 });

async function openApp(): Promise<Page> {
  const page = await harness.openPage();
  await plainEditing(page);
  await page.clock.install();
  return page;
}

describe('the page served by the sync server', () => {
  it('starts under the desktop policy, signs in to its own server, lists and edits notes', async () => {
    const page = await openApp();
    const answer = await page.goto(server.url + '/');
    const builtIndex = await readFile(join(work, 'dist', 'index.html'), 'utf8');
    const meta = /http-equiv="Content-Security-Policy"\s+content="([^"]*)"/.exec(builtIndex)?.[1];
    expect(meta).toBeTruthy();
    expect(answer?.headers()['content-security-policy']).toBe(meta);
    await waitForApp(page);

    // Registering: the Server field offers the page's own origin.
    const invite = await createInvite(server.dataDir);
    await page.locator('.zelvaquip-account').click();
    const form = page.locator('.zelvaquip-account-form');
    await form.getByRole('button', { name: 'Create account' }).click();
    expect((await form.getByLabel('Server').inputValue()).replace(/\/+$/, '')).toBe(server.url);
    await form.getByLabel('Email').fill('lin@example.test');
    await form.getByLabel('Password', { exact: true }).fill('correct horse');
    await form.getByLabel('Invite code').fill(invite);
    const reloaded = page.waitForEvent('load');
    await form.locator('button[type=submit]').click();
    await reloaded;
    await waitForApp(page);

    await page.getByRole('button', { name: 'New note' }).click();
    await page.keyboard.type('Groceries\nmilk');
    await page.clock.runFor(400);
    await until(async () => (await page.clock.runFor(12_500), page.locator('.zelvaquip-sync').getAttribute('data-status'))).toBe('synced');

    // A second browser signed in to the same account lists the note and edits it.
    const other = await openApp();
    await other.goto(server.url + '/');
    await waitForApp(other);
    await other.locator('.zelvaquip-account').click();
    const otherForm = other.locator('.zelvaquip-account-form');
    await otherForm.getByLabel('Email').fill('lin@example.test');
    await otherForm.getByLabel('Password', { exact: true }).fill('correct horse');
    const otherReloaded = other.waitForEvent('load');
    await otherForm.locator('button[type=submit]').click();
    await otherReloaded;
    await waitForApp(other);
    await until(async () => (await other.clock.runFor(12_500), rowTitles(other))).toEqual(['Groceries']);
    await other.locator('.zelvaquip-row-title', { hasText: 'Groceries' }).click();
    await other.locator('.zelvaquip-content').filter({ hasText: 'milk' }).waitFor();
    await other.keyboard.press('Control+End');
    await other.keyboard.type('\neggs');
    await other.clock.runFor(400);
    await until(async () => (await other.clock.runFor(12_500), other.locator('.zelvaquip-sync').getAttribute('data-status'))).toBe('synced');
    await until(async () => (await page.clock.runFor(12_500), page.locator('.zelvaquip-content').innerText())).toContain('eggs');
    expect(harness.pageErrors).toEqual([]);
  });
});
