import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { rowTitles, waitForApp, plainEditing, serveAppPerFile } from './app-page';

const served = serveAppPerFile();

/** The open note's text as the editor draws it. */
const noteText = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.zelvaquip-content > .zelvaquip-line')].map((line) => (line.textContent ?? '').replace(/\u200b/g, '')).join('\n'),
  );
const editorFocused = (page: Page) => page.evaluate(() => !!document.activeElement?.closest('.zelvaquip-host'));
const toEnd = (page: Page) => page.keyboard.press('Control+End');

async function openApp(): Promise<Page> {
  const page = await served.harness.openPage();
  page.on('dialog', (d) => void d.accept());
  await plainEditing(page);
  await page.clock.install();
  await page.goto(served.url);
  await waitForApp(page);
  return page;
}

describe('first start and reload', () => {
  it('shows only the welcome note, then keeps a new note and the active note across a reload', async () => {
    const page = await openApp();
    expect(await rowTitles(page)).toEqual(['Welcome to Zelva Quip']);
    await expect.poll(() => noteText(page)).toContain('# Welcome to Zelva Quip');

    await page.getByRole('button', { name: 'New note' }).click();
    await page.keyboard.type('Groceries\nmilk and bread');
    await page.clock.runFor(400);
    await expect.poll(() => rowTitles(page)).toEqual(['Groceries', 'Welcome to Zelva Quip']);

    await page.reload();
    await waitForApp(page);
    expect(await noteText(page)).toBe('Groceries\nmilk and bread');
    expect(await rowTitles(page)).toEqual(['Groceries', 'Welcome to Zelva Quip']);
    expect(await page.locator('[aria-current="page"] .zelvaquip-row-title').innerText()).toBe('Groceries');
    expect(await page.title()).toBe('Groceries — Zelva Quip');
    const csp = await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute('content');
    expect(csp).toContain("default-src 'self'");
    expect(csp).toContain("script-src 'self'");
    // A blocked script or style would have been logged as an error.
    expect(served.harness.pageErrors).toEqual([]);
  });
});

/** Makes a note through the UI and waits until it is listed. */
/** The texts of the local vault's stored notes, read straight from IndexedDB. */
const storedTexts = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<string[]>((resolve, reject) => {
        const open = indexedDB.open('zelvaquip_notes_v1');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const all = db.transaction('notes_v3').objectStore('notes_v3').getAll();
          all.onsuccess = () => {
            db.close();
            resolve((all.result as { content: string }[]).map((n) => n.content));
          };
          all.onerror = () => reject(all.error);
        };
      }),
  );

/**
 * Creates a note and waits until its whole text is stored: the first save of
 * a new note goes out at once, so the row appears before the last keys land.
 */
async function makeNote(page: Page, text: string): Promise<void> {
  const before = await page.locator('.zelvaquip-row').count();
  await page.getByRole('button', { name: 'New note' }).click();
  await page.keyboard.type(text);
  await page.clock.runFor(400);
  await expect.poll(() => page.locator('.zelvaquip-row').count()).toBe(before + 1);
  await expect.poll(async () => (await storedTexts(page)).includes(text)).toBe(true);
}

const search = (page: Page) => page.getByRole('searchbox', { name: 'Search notes' });
const activeTitle = (page: Page) => page.locator('[aria-current="page"] .zelvaquip-row-title').innerText();

describe('searching', () => {
  it('finds notes by title, text, tag and exact id; Enter opens the first; Escape clears text, then the filter, then leaves', async () => {
    const page = await openApp();
    await makeNote(page, 'Garden\nplant tulips in İstanbul style #outdoors');
    await makeNote(page, 'Work\nquarterly plan #work');
    const gardenId = await page.locator('.zelvaquip-row', { hasText: 'Garden' }).getAttribute('data-id');

    const cases: [string, string[]][] = [
      ['garden', ['Garden']],
      ['TULIPS', ['Garden']],
      ['#work', ['Work']],
      [gardenId!, ['Garden']],
      ['no such words', []],
    ];
    for (const [query, titles] of cases) {
      await search(page).fill(query);
      expect(await rowTitles(page), query).toEqual(titles);
    }
    await search(page).fill('tulips');
    expect(await page.locator('.zelvaquip-row-line mark').innerText()).toBe('tulips');
    expect(await page.locator('.zelvaquip-row-line').innerText()).toBe('plant tulips in İstanbul style #outdoors');
    await search(page).press('Enter');
    // The note opens once the vault has read it.
    await expect.poll(() => noteText(page)).toContain('plant tulips');

    await search(page).fill('');
    await page.getByRole('button', { name: 'Tags' }).click();
    await page.getByRole('menuitem', { name: /#work/ }).click();
    expect(await rowTitles(page)).toEqual(['Work']);
    await search(page).fill('zzz');
    await search(page).press('Escape');
    expect(await search(page).inputValue()).toBe('');
    expect(await rowTitles(page)).toEqual(['Work']);
    await search(page).press('Escape');
    expect(await rowTitles(page)).toEqual(['Work', 'Garden', 'Welcome to Zelva Quip']);
    await search(page).press('Escape');
    expect(await editorFocused(page)).toBe(true);
    expect(served.harness.pageErrors).toEqual([]);
  });
});

describe('note operations', () => {
  it('deletes with Undo and opens and creates notes by wiki link', async () => {
    const page = await openApp();
    await makeNote(page, 'Garden\ntulips');
    await makeNote(page, 'Index\nsee [[garden.md]] and [[Ideas]]');

    // A link to an existing note's title with ".md" opens it; a missing one is created.
    await page.locator('.zelvaquip-wikilink', { hasText: 'garden.md' }).click({ modifiers: ['Control'] });
    await expect.poll(() => activeTitle(page)).toBe('Garden');
    await page.locator('.zelvaquip-row-main', { hasText: 'Index' }).click();
    await expect.poll(() => activeTitle(page)).toBe('Index');
    await page.locator('.zelvaquip-wikilink', { hasText: 'Ideas' }).click({ modifiers: ['Control'] });
    await expect.poll(() => activeTitle(page)).toBe('Ideas');
    expect(await noteText(page)).toBe('# Ideas\n\n');
    await page.locator('.zelvaquip-row-main', { hasText: 'Index' }).click();
    await expect.poll(() => activeTitle(page)).toBe('Index');

    // Delete the open note, then take it back.
    await page.getByRole('button', { name: 'Actions for Index' }).click();
    await page.getByRole('menuitem', { name: 'Move to trash' }).click();
    await expect.poll(() => rowTitles(page)).toEqual(['Ideas', 'Garden', 'Welcome to Zelva Quip']);
    expect(await page.locator('.zelvaquip-toast').innerText()).toContain('Moved to trash');
    await page.getByRole('button', { name: 'Undo' }).click();
    await expect.poll(() => rowTitles(page)).toEqual(['Index', 'Ideas', 'Garden', 'Welcome to Zelva Quip']);
    expect(await noteText(page)).toBe('Index\nsee [[garden.md]] and [[Ideas]]');
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('leaves an unsaved empty note after deleting the only note, and Undo brings the text back as a new note', async () => {
    const page = await openApp();
    const welcomeId = await page.locator('.zelvaquip-row').getAttribute('data-id');
    await page.getByRole('button', { name: 'Actions for Welcome to Zelva Quip' }).click();
    await page.getByRole('menuitem', { name: 'Move to trash' }).click();
    await expect.poll(() => page.locator('.zelvaquip-notes-empty').innerText()).toBe('No notes yet');
    expect(await noteText(page)).toBe('');
    await page.getByRole('button', { name: 'Undo' }).click();
    await expect.poll(() => rowTitles(page)).toEqual(['Welcome to Zelva Quip']);
    expect(await page.locator('.zelvaquip-row').getAttribute('data-id')).not.toBe(welcomeId);
  });
});

/** Lets a test make every IndexedDB write of the page fail until the next load. */
async function openFailableApp(): Promise<Page> {
  const page = await served.harness.openPage();
  page.on('dialog', (d) => void d.accept());
  await plainEditing(page);
  await page.addInitScript(() => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (this: IDBObjectStore, ...args: Parameters<IDBObjectStore['put']>) {
      if ((globalThis as { zqFailWrites?: boolean }).zqFailWrites) throw new DOMException('Quota exceeded', 'QuotaExceededError');
      return put.apply(this, args);
    };
  });
  await page.clock.install();
  await page.goto(served.url);
  await waitForApp(page);
  return page;
}

const failWrites = (page: Page, on: boolean) => page.evaluate((v) => ((globalThis as { zqFailWrites?: boolean }).zqFailWrites = v), on);
const warningBar = (page: Page) => page.locator('.zelvaquip-warning');

describe('note actions', () => {
  it('pins into a "Pinned" section, copies Markdown, and shows a deleted note in Trash & history', async () => {
    const page = await openApp();
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(served.url).origin });
    await makeNote(page, 'Shopping\n- eggs');
    await page.getByRole('button', { name: 'Actions for Welcome to Zelva Quip' }).click();
    await page.getByRole('menuitem', { name: 'Pin note' }).click();
    expect(await page.locator('.zelvaquip-notes-heading').allTextContents()).toEqual(['Pinned', 'Recent']);
    expect(await rowTitles(page)).toEqual(['Welcome to Zelva Quip', 'Shopping']);
    await page.getByRole('button', { name: 'Actions for Welcome to Zelva Quip' }).click();
    expect(await page.getByRole('menuitem', { name: 'Unpin note' }).isVisible()).toBe(true);
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'Actions for Shopping' }).click();
    await page.getByRole('menuitem', { name: 'Copy Markdown' }).click();
    await expect.poll(() => page.locator('.zelvaquip-toast').innerText()).toContain('Copied Markdown to clipboard');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('Shopping\n- eggs');

    await page.getByRole('button', { name: 'Actions for Shopping' }).click();
    await page.getByRole('menuitem', { name: 'Move to trash' }).click();
    await expect.poll(() => rowTitles(page)).toEqual(['Welcome to Zelva Quip']);
    await page.locator('.zelvaquip-settings-button').click();
    await page.locator('.zelvaquip-settings-nav').getByRole('button', { name: 'Trash & history' }).click();
    const trashed = page.locator('.zelvaquip-history-entry', { hasText: 'Shopping' });
    await expect.poll(() => trashed.locator('.zelvaquip-badge').innerText()).toBe('Trash');
    await trashed.locator('summary').click();
    await trashed.getByRole('button', { name: 'Restore as new note' }).click();
    await expect.poll(() => rowTitles(page)).toEqual(['Welcome to Zelva Quip', 'Shopping']);
    expect(served.harness.pageErrors).toEqual([]);
  });
});

describe('editor menus', () => {
  it('offers notes after "[[" and blocks after "/", and a pressed item keeps the editor focused', async () => {
    const page = await openApp();
    await page.getByRole('button', { name: 'New note' }).click();
    await page.keyboard.type('Links\nsee [[Welc');
    await page.clock.runFor(50);
    const linkMenu = page.locator('.zelvaquip-link-menu');
    await expect.poll(() => linkMenu.isVisible()).toBe(true);
    expect(await linkMenu.locator('.zelvaquip-editor-menu-header').innerText()).toBe('Link Note — [[Welc]]');
    await linkMenu.getByRole('option', { name: /Welcome to Zelva Quip/ }).click();
    await page.clock.runFor(400);
    await expect.poll(() => noteText(page)).toBe('Links\nsee [[Welcome to Zelva Quip]]');
    expect(await linkMenu.isVisible()).toBe(false);
    expect(await editorFocused(page)).toBe(true);

    await page.keyboard.press('Enter');
    await page.keyboard.type('/');
    await page.clock.runFor(50);
    const slashMenu = page.locator('.zelvaquip-slash-menu');
    await expect.poll(() => slashMenu.isVisible()).toBe(true);
    expect(await slashMenu.locator('.zelvaquip-editor-menu-header').innerText()).toBe('Insert Block');
    await page.keyboard.press('Escape');
    await page.clock.runFor(50);
    await expect.poll(() => slashMenu.isVisible()).toBe(false);
    expect(served.harness.pageErrors).toEqual([]);
  });
});

describe('window keys', () => {
  it('toggles the sidebar with mod+backslash (remembered), finds with mod+Shift+F, and opens Settings with mod+comma', async () => {
    const page = await openApp();
    await page.keyboard.press('Control+Backslash');
    await expect.poll(() => page.locator('.zelvaquip-sidebar').isVisible()).toBe(false);
    expect(await page.evaluate(() => localStorage.getItem('zelvaquip:sidebar:v2'))).toBe('0');
    await page.reload();
    await waitForApp(page);
    expect(await page.locator('.zelvaquip-sidebar').isVisible()).toBe(false);
    await page.keyboard.press('Control+Shift+F');
    await expect.poll(() => search(page).evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await page.locator('.zelvaquip-sidebar').isVisible()).toBe(true);
    await page.keyboard.press('Control+Comma');
    await expect.poll(() => page.getByRole('dialog', { name: 'Settings' }).isVisible()).toBe(true);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByRole('dialog', { name: 'Settings' }).isVisible()).toBe(false);
    expect(served.harness.pageErrors).toEqual([]);
  });
});

describe('failed saves', () => {
  it('warns, keeps a draft, and puts it back into the same note at the next start', async () => {
    const page = await openFailableApp();
    await makeNote(page, 'Keep me');
    await failWrites(page, true);
    await page.keyboard.type(' and this too');
    await page.clock.runFor(400);
    await expect.poll(() => warningBar(page).innerText()).toBe('Not saved — retry or copy your text before leaving');
    const drafts = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('zelvaquip:draft::')));
    expect(drafts).toHaveLength(1);

    await page.reload();
    await waitForApp(page);
    // The unsaved text is newer than the stored note: it goes back into the
    // same note and is saved there, and the draft goes once that save landed.
    expect(await noteText(page)).toBe('Keep me and this too');
    await page.clock.runFor(400);
    await expect.poll(() => rowTitles(page)).toEqual(['Keep me and this too', 'Welcome to Zelva Quip']);
    await expect.poll(() => page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('zelvaquip:draft:')).length)).toBe(0);
    expect(await page.locator('.zelvaquip-settings-button').getAttribute('aria-label')).toBe('Settings');

    // A click on the warning retries the save once the store works again.
    await failWrites(page, true);
    await page.keyboard.type('!');
    await page.clock.runFor(400);
    await expect.poll(() => warningBar(page).isVisible()).toBe(true);
    await failWrites(page, false);
    await warningBar(page).click();
    await expect.poll(() => warningBar(page).isVisible()).toBe(false);
    expect(await rowTitles(page)).toEqual(['Keep me and this too!', 'Welcome to Zelva Quip']);
  });
});

describe('never losing text', () => {
  it('keeps what was typed, in the note or in a listed draft, across reloads at random moments', async () => {
    const seed = Number(process.env.ZQ_SEED ?? 4817);
    let state = seed;
    const random = () => ((state = (state * 48271) % 2147483647) / 2147483647);
    const page = await served.harness.openPage();
    page.on('dialog', (d) => void d.accept());
    await plainEditing(page);
    await page.goto(served.url);
    await waitForApp(page);
    await page.getByRole('button', { name: 'New note' }).click();
    await page.keyboard.type('Journal');
    let expected = 'Journal';
    for (let round = 0; round < 20; round++) {
      const word = ` w${round}`;
      await page.locator('.zelvaquip-content').click();
      await toEnd(page);
      await page.keyboard.type(word, { delay: Math.floor(random() * 30) });
      expected += word;
      await page.waitForTimeout(Math.floor(random() * 600));
      await page.reload();
      await waitForApp(page);
      const shown = await noteText(page);
      const drafts = await page.evaluate(() =>
        Object.keys(localStorage)
          .filter((k) => k.startsWith('zelvaquip:draft::'))
          .map((k) => (JSON.parse(localStorage.getItem(k)!) as { content: string }).content),
      );
      expect(shown === expected || drafts.includes(expected), `seed ${seed}, round ${round}: "${expected}" lost`).toBe(true);
      expected = shown;
    }
    expect(served.harness.pageErrors).toEqual([]);
  }, 240_000);
});

describe('a vault that cannot be opened', () => {
  it('replaces the page with the start failure message', async () => {
    const page = await served.harness.openPage();
    await page.addInitScript(() => localStorage.setItem('zelvaquip:syncConfig:v1', '{not json'));
    await page.goto(served.url);
    await expect
      .poll(() => page.locator('#root').innerText())
      .toBe('Could not open your vault. Check browser storage and reload. Do not clear site data.');
    // The failure is also logged; it is the one error this page may show.
    expect(served.harness.pageErrors.filter((e) => !e.includes('JSON'))).toEqual([]);
    served.harness.pageErrors.length = 0;
  });
});

describe('the narrow layout', () => {
  it('shows the list as a page, opens a note as a history entry, and goes back to the list with its row focused', async () => {
    const page = await served.harness.openPage();
    await page.setViewportSize({ width: 390, height: 800 });
    await page.goto(served.url);
    await page.waitForSelector('.zelvaquip-row');
    expect(await page.locator('.zelvaquip-main').isVisible()).toBe(false);
    const entries = await page.evaluate(() => history.length);
    await page.locator('.zelvaquip-row-main').first().click();
    await expect.poll(() => page.locator('.zelvaquip-host').isVisible()).toBe(true);
    expect(await page.locator('.zelvaquip-sidebar').isVisible()).toBe(false);
    expect(await page.evaluate(() => history.length)).toBe(entries + 1);
    expect(await page.getByRole('button', { name: 'Back to notes' }).isVisible()).toBe(true);
    await page.goBack();
    await expect.poll(() => page.locator('.zelvaquip-sidebar').isVisible()).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.closest('.zelvaquip-row')?.textContent)).toContain('Welcome to Zelva Quip');
    expect(served.harness.pageErrors).toEqual([]);
  });
});
