import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createInvite, startServer, type TestServer } from '../../server/test/harness';
import { rowTitles, waitForApp, plainEditing, serveAppPerFile } from './app-page';

// Two independent browser contexts (two devices) signed in to one account on
// the real sync server, which allows the page's origin.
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
  await page.clock.install();
  await page.goto(served.url);
  await waitForApp(page);
  return page;
}

/** Fills the account form and submits it; the page reloads into the account. */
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

/** Runs the page's timers far enough for a save and the next background pass. */
async function nextPass(page: Page): Promise<void> {
  await page.clock.runFor(12_500);
}

/** Polls with room for a loaded machine: each try runs a pass over the network. */
const until = <T>(fn: () => Promise<T> | T) => expect.poll(fn, { timeout: 30_000, interval: 100 });

const syncStatus = (page: Page) => page.locator('.zelvaquip-sync').getAttribute('data-status');

/** Opens a note from the list and waits until the editor shows it, so keys reach it. */
async function openNote(page: Page, title: string): Promise<void> {
  await page.locator('.zelvaquip-row-title', { hasText: title }).first().click();
  await page.locator('.zelvaquip-content').filter({ hasText: title }).waitFor();
  await page.clock.runFor(50);
}

/** The listed titles, sorted: notes pulled together are stored in no particular order. */
const titles = async (page: Page) => (await rowTitles(page)).sort();

async function typeNote(page: Page, text: string): Promise<void> {
  await page.getByRole('button', { name: 'New note' }).click();
  await page.keyboard.type(text);
  await page.clock.runFor(400);
}

describe('sync between two browsers', () => {
  it('registers, signs in on a second device, and carries notes, edits, deletions, outages, a pin and the display name', async () => {
    const invite = await createInvite(server.dataDir);
    const a = await openDevice();
    await signIn(a, 'ada@example.test', invite);
    expect(await rowTitles(a)).toEqual([]);
    await typeNote(a, 'Shopping\nmilk');
    await until(async () => (await nextPass(a), syncStatus(a))).toBe('synced');

    const b = await openDevice();
    await signIn(b, 'ada@example.test');
    await until(async () => (await nextPass(b), rowTitles(b))).toEqual(['Shopping']);

    // An edit on one device reaches the other by its next pass.
    await openNote(b, 'Shopping');
    await b.keyboard.press('Control+End');
    await b.keyboard.type('\nbread');
    await b.clock.runFor(400);
    await until(async () => (await nextPass(b), syncStatus(b))).toBe('synced');
    await typeNote(a, 'Second');
    await until(async () => (await nextPass(a), titles(a))).toEqual(['Second', 'Shopping']);
    await openNote(a, 'Shopping');
    await until(() => a.locator('.zelvaquip-content').innerText()).toContain('bread');

    // The server goes away: the status says so, nothing is lost, and sync resumes.
    const port = server.port;
    await server.stop();
    await typeNote(a, 'Written offline');
    await until(async () => (await nextPass(a), syncStatus(a))).toBe('error');
    server = await startServer(server.dataDir, { ZQ_SERVER_LISTEN: `127.0.0.1:${port}`, ZQ_SERVER_ALLOWED_ORIGINS: new URL(served.url).origin });
    await until(async () => (await nextPass(a), syncStatus(a))).toBe('synced');
    await until(async () => (await nextPass(b), titles(b))).toEqual(['Second', 'Shopping', 'Written offline']);

    // A deletion follows.
    await a.locator('.zelvaquip-row', { hasText: 'Second' }).locator('button[aria-label*="ctions"]').first().click();
    await a.getByText('Move to trash').click();
    await until(async () => (await nextPass(b), titles(b))).toEqual(['Shopping', 'Written offline']);

    // A pin follows the account.
    await a.locator('.zelvaquip-row', { hasText: 'Shopping' }).locator('button[aria-label="Actions for Shopping"]').click();
    await a.getByText('Pin note').click();
    await until(async () => (await nextPass(b), b.locator('.zelvaquip-notes').innerText())).toMatch(/^Pinned\s+Shopping/i);

    // The display name follows the account.
    await a.locator('.zelvaquip-account').click();
    await a.getByLabel('Display name').fill('Ada');
    await a.getByRole('button', { name: 'Save name' }).click();
    await a.keyboard.press('Escape');
    await until(async () => (await nextPass(b), b.locator('.zelvaquip-account').innerText())).toBe('Ada');
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('merges offline edits made apart and keeps one conflict copy where they clash, losing no text', async () => {
    const invite = await createInvite(server.dataDir);
    const a = await openDevice();
    await signIn(a, 'grace@example.test', invite);
    await typeNote(a, 'Plan\none\ntwo\nthree\nfour');
    await typeNote(a, 'Clash\nshared');
    await until(async () => (await nextPass(a), syncStatus(a))).toBe('synced');
    const b = await openDevice();
    await signIn(b, 'grace@example.test');
    await until(async () => (await nextPass(b), titles(b))).toEqual(['Clash', 'Plan']);

    const texts = (page: Page) =>
      page.evaluate(async () => {
        const config = JSON.parse(localStorage.getItem('zelvaquip:syncConfig:v1')!) as { serverUrl: string; vaultKey: string };
        const scope = ':' + JSON.stringify([config.serverUrl, config.vaultKey]);
        const db = await new Promise<IDBDatabase>((res, rej) => {
          const r = indexedDB.open('zelvaquip_notes_v1' + scope);
          r.onsuccess = () => res(r.result);
          r.onerror = () => rej(r.error);
        });
        const all = await new Promise<{ content: string; deletedAt: number | null }[]>((res) => {
          const r = db.transaction('notes_v3').objectStore('notes_v3').getAll();
          r.onsuccess = () => res(r.result);
        });
        return all.filter((n) => n.deletedAt == null).map((n) => n.content).sort();
      });
    await a.context().setOffline(true);
    await b.context().setOffline(true);
    const edit = async (page: Page, title: string, keys: string, text: string) => {
      await openNote(page, title);
      await page.keyboard.press(keys);
      await page.keyboard.type(text);
      await page.clock.runFor(400);
    };
    await edit(a, 'Plan', 'Control+End', '\nfive from a');
    await edit(b, 'Plan', 'Control+Home', 'Top\n');
    await edit(a, 'Clash', 'Control+a', 'Clash\nrewritten by a');
    await edit(b, 'Clash', 'Control+a', 'Clash\nrewritten by b');
    await until(async () => (await nextPass(a), syncStatus(a))).toBe('offline');
    // Both clashing versions as each device holds them.
    const clashes = [...(await texts(a)), ...(await texts(b))].filter((t) => t.startsWith('Clash'));
    expect(clashes).toHaveLength(2);

    await a.context().setOffline(false);
    await until(async () => (await nextPass(a), syncStatus(a))).toBe('synced');
    await b.context().setOffline(false);
    await until(async () => (await nextPass(b), syncStatus(b))).toBe('synced');
    await until(async () => (await nextPass(a), rowTitles(a))).toHaveLength(3);

    const expected = [...clashes, 'Top\nPlan\none\ntwo\nthree\nfour\nfive from a'].sort();
    await until(async () => (await nextPass(a), texts(a))).toEqual(expected);
    await until(async () => (await nextPass(b), texts(b))).toEqual(expected);
    expect(served.harness.pageErrors.filter((e) => !e.includes('ERR_INTERNET_DISCONNECTED'))).toEqual([]);
  });

  it('carries an image to the other device and cleans only unreferenced images', async () => {
    const invite = await createInvite(server.dataDir);
    const a = await openDevice();
    await signIn(a, 'hedy@example.test', invite);
    const b = await openDevice();
    await signIn(b, 'hedy@example.test');
    // Images as the editor stores them: in the scope's image database, keyed by path.
    const images = (page: Page, put: Record<string, string>) =>
      page.evaluate(async (put) => {
        const config = JSON.parse(localStorage.getItem('zelvaquip:syncConfig:v1')!) as { serverUrl: string; vaultKey: string };
        const scope = ':' + JSON.stringify([config.serverUrl, config.vaultKey]);
        const db = await new Promise<IDBDatabase>((res, rej) => {
          const r = indexedDB.open('zelvaquip_assets_v1' + scope, 1);
          r.onupgradeneeded = () => r.result.createObjectStore('assets', { keyPath: 'path' });
          r.onsuccess = () => res(r.result);
          r.onerror = () => rej(r.error);
        });
        const tx = db.transaction('assets', 'readwrite');
        for (const [path, text] of Object.entries(put)) {
          const blob = new Blob([text], { type: 'image/png' });
          tx.objectStore('assets').put({ path, blob, mimeType: 'image/png', size: blob.size, createdAt: Date.now() });
        }
        const all = await new Promise<{ path: string; blob: Blob }[]>((res) => {
          const r = tx.objectStore('assets').getAll();
          r.onsuccess = () => res(r.result);
        });
        const out: Record<string, string> = {};
        for (const r of all) out[r.path] = await r.blob.text();
        db.close();
        return out;
      }, put);
    const used = 'assets/0123456789abcdef.png';
    const unused = 'assets/fedcba9876543210.png';
    await images(a, { [used]: 'cat pixels', [unused]: 'old pixels' });
    await typeNote(a, `Cat\n![](${used})`);
    await until(async () => (await nextPass(a), syncStatus(a))).toBe('synced');
    await until(async () => (await nextPass(b), rowTitles(b))).toEqual(['Cat']);
    await until(() => images(b, {})).toEqual({ [used]: 'cat pixels' });

    await a.locator('.zelvaquip-account').click();
    await a.getByRole('button', { name: 'Clean unused images' }).click();
    await until(() => a.locator('.zelvaquip-account-status').innerText()).toBe('Cleaned 1 local, 0 server orphan asset(s)');
    expect(await images(a, {})).toEqual({ [used]: 'cat pixels' });
  });
});
