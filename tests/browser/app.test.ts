import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { serveBuiltApp, rowTitles, waitForApp, type AppServer } from './app-page';
import { startHarness, type Harness } from './harness';

let harness: Harness;
let app: AppServer;

beforeAll(async () => {
  harness = await startHarness();
  app = await serveBuiltApp(harness);
});

afterAll(async () => {
  await harness?.close();
  await app?.remove();
});

const editor = (page: Page) => page.locator('.zelvaquip-host textarea');

async function openApp(): Promise<Page> {
  const page = await harness.openPage();
  page.on('dialog', (d) => void d.accept());
  await page.clock.install();
  await page.goto(app.url);
  await waitForApp(page);
  return page;
}

describe('first start and reload', () => {
  it('shows only the welcome note, then keeps a new note and the active note across a reload', async () => {
    const page = await openApp();
    expect(await rowTitles(page)).toEqual(['Welcome to Zelva Quip']);
    await expect.poll(() => editor(page).inputValue()).toContain('# Welcome to Zelva Quip');

    await page.getByRole('button', { name: 'New note' }).click();
    await editor(page).pressSequentially('Groceries\nmilk and bread');
    await page.clock.runFor(400);
    await expect.poll(() => rowTitles(page)).toEqual(['Groceries', 'Welcome to Zelva Quip']);

    await page.reload();
    await waitForApp(page);
    expect(await editor(page).inputValue()).toBe('Groceries\nmilk and bread');
    expect(await rowTitles(page)).toEqual(['Groceries', 'Welcome to Zelva Quip']);
    expect(await page.locator('[aria-current="page"] .zelvaquip-row-title').innerText()).toBe('Groceries');
    expect(await page.title()).toBe('Groceries — Zelva Quip');
    expect(harness.pageErrors).toEqual([]);
  });
});
