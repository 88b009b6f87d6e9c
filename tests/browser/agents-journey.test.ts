// Writing with agents in the built page, inside a stand-in for the desktop
// shell: the shell's runtime object answers the vault from memory and runs
// "agents" that write only what the test tells them to, when it tells them.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { waitForApp, serveAppPerFile } from './app-page';

const served = serveAppPerFile();

interface FakeShell {
  runs(): { key: string; agentId: string; prompt: string }[];
  emit(key: string, text: string): void;
  finish(key: string, text: string): void;
  stopped: string[];
}

/** Runs in the page before its scripts: the desktop shell's runtime, in memory. */
function installFakeShell(): void {
  type Note = { id: string; title: string; content: string; rev: number; createdAt: number; updatedAt: number; deletedAt: number | null };
  const notes = new Map<string, Note>();
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const runs = new Map<string, { agentId: string; prompt: string; resolve(text: string): void; reject(error: Error): void }>();
  const stopped: string[] = [];
  const agents = [
    { id: 'claude', name: 'Claude Code', path: '/usr/bin/claude', command: 'claude', enabled: true, custom: false },
    { id: 'codex', name: 'Codex', path: '/usr/bin/codex', command: 'codex', enabled: true, custom: false },
  ];
  const methods: Record<string, (...args: never[]) => unknown> = {
    'Vault.List': () => [...notes.values()].map(({ id, title, rev, updatedAt }) => ({ id, title, rev, updatedAt })),
    'Vault.Read': (_scope: string, id: string) => notes.get(id) ?? null,
    'Vault.Write': (_scope: string, id: string, title: string, content: string) => {
      const old = notes.get(id);
      const note = { id, title, content, rev: (old?.rev ?? 0) + 1, createdAt: old?.createdAt ?? Date.now(), updatedAt: Date.now(), deletedAt: null };
      notes.set(id, note);
      return note;
    },
    'Vault.Pending': () => [],
    'Vault.History': () => [],
    'Vault.HistorySummaries': () => [],
    'Vault.ReadSyncState': () => '',
    'Vault.WriteSyncState': () => null,
    'Mirror.Supported': () => false,
    'Updates.Status': () => ({ version: '', state: '', checkedAt: 0, canRestart: false }),
    'Updates.Ready': () => null,
    'Journal.Append': () => null,
    'Journal.Clear': () => null,
    'Journal.Pending': () => [],
    'Closing.Hold': () => null,
    'Agents.List': () => agents,
    'Agents.Run': (key: string, agentId: string, prompt: string) => new Promise((resolve, reject) => runs.set(key, { agentId, prompt, resolve, reject })),
    'Agents.Stop': (key: string) => {
      stopped.push(key);
      runs.get(key)?.reject(new Error('run stopped'));
      return null;
    },
  };
  const runtime = {
    platform: 'linux',
    async call(name: string, ...args: unknown[]) {
      const method = methods[name];
      if (!method) throw Object.assign(new Error(`method ${name} is not bound`), { code: 'not-bound' });
      const value = await method(...(args as never[]));
      return value === undefined ? null : JSON.parse(JSON.stringify(value));
    },
    on(name: string, handler: (payload: unknown) => void) {
      const set = handlers.get(name) ?? new Set();
      handlers.set(name, set);
      set.add(handler);
      return () => set.delete(handler);
    },
  };
  const shell: FakeShell = {
    runs: () => [...runs].map(([key, r]) => ({ key, agentId: r.agentId, prompt: r.prompt })),
    emit: (key, text) => handlers.get('agent:writing')?.forEach((h) => h({ id: key, text })),
    finish: (key, text) => runs.get(key)?.resolve(text),
    stopped,
  };
  Object.assign(globalThis, { zelvaquipRuntime: runtime, fakeShell: shell });
}

const shell = <T>(page: Page, body: (s: FakeShell, arg: string) => T, arg = '') =>
  page.evaluate(({ body, arg }) => new Function('s', 'arg', `return (${body})(s, arg)`)((globalThis as unknown as { fakeShell: FakeShell }).fakeShell, arg) as T, { body: body.toString(), arg });

/** The note's text as drawn, without the drafts shown in it. */
const noteText = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.zelvaquip-content > .zelvaquip-line')]
      .map((line) => {
        const copy = line.cloneNode(true) as HTMLElement;
        copy.querySelectorAll('.zelvaquip-writing').forEach((d) => d.remove());
        return (copy.textContent ?? '').replace(/\u200b/g, '');
      })
      .join('\n'),
  );
const drafts = (page: Page) => page.locator('.zelvaquip-writing').evaluateAll((nodes) => nodes.map((n) => n.firstChild?.textContent ?? ''));
const writersBar = (page: Page) => page.locator('.zelvaquip-writers .zelvaquip-btn').allInnerTexts();
const runKeys = (page: Page) => shell(page, (s) => s.runs().map((r) => r.key));

async function openDesktopApp(): Promise<Page> {
  const page = await served.harness.openPage();
  await page.addInitScript(() => {
    localStorage.setItem('zelvaquip:vim', '0');
    localStorage.setItem('zelvaquip:viewMode:v2', 'source');
  });
  await page.addInitScript(installFakeShell);
  await page.goto(served.url);
  await waitForApp(page);
  await page.getByRole('button', { name: 'New note' }).click();
  await page.keyboard.type('Trip notes\n');
  return page;
}

describe('writing with agents', () => {
  it('writes a slash command live into the note, as text, and undoes the accepted text in one step', async () => {
    const page = await openDesktopApp();
    await page.keyboard.type('/claude add a summary');
    await page.keyboard.press('Enter');
    await expect.poll(() => runKeys(page)).toHaveLength(1);
    const [key] = await runKeys(page);
    const prompt = await shell(page, (s) => s.runs()[0].prompt);
    expect(JSON.parse(prompt.split('\n')[2])).toMatchObject({ instruction: 'add a summary', title: 'Trip notes', before: 'Trip notes\n', selection: '' });
    await expect.poll(() => writersBar(page)).toEqual(['Claude Code on line 2 · Stop']);
    expect(await page.locator('.zelvaquip-writing button').getAttribute('aria-label')).toBe('Stop Claude Code');

    await shell(page, (s, k) => s.emit(k, 'We saw'), key);
    await expect.poll(() => drafts(page)).toEqual(['We saw']);
    // Whatever the agent prints is text, on screen and in the note.
    await shell(page, (s, k) => s.emit(k, 'We saw <img src=x onerror="document.title=1"> lakes'), key);
    await expect.poll(() => drafts(page)).toEqual(['We saw <img src=x onerror="document.title=1"> lakes']);
    expect(await page.locator('.zelvaquip-content img').count()).toBe(0);
    await shell(page, (s, k) => s.finish(k, 'We saw <b>three</b> lakes.'), key);
    await expect.poll(() => noteText(page)).toBe('Trip notes\nWe saw <b>three</b> lakes.\n');
    expect(await drafts(page)).toEqual([]);
    expect(await writersBar(page)).toEqual([]);
    expect(await page.locator('.zelvaquip-content b').count()).toBe(0);

    await page.keyboard.press('Control+z');
    await expect.poll(() => noteText(page)).toBe('Trip notes\n\n');
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('keeps what was written when the draft is stopped', async () => {
    const page = await openDesktopApp();
    await page.keyboard.type('/codex list the stops');
    await page.keyboard.press('Enter');
    await expect.poll(() => runKeys(page)).toHaveLength(1);
    const [key] = await runKeys(page);
    await shell(page, (s, k) => s.emit(k, '- Oslo\n- Berg'), key);
    await expect.poll(() => drafts(page)).toEqual(['- Oslo\n- Berg']);
    await page.locator('.zelvaquip-writing button').click();
    await expect.poll(() => noteText(page)).toBe('Trip notes\n- Oslo\n- Berg\n');
    expect(await shell(page, (s) => s.stopped)).toEqual([key]);
    expect(await writersBar(page)).toEqual([]);
    // The editor kept the focus: typing goes on in the note.
    await page.keyboard.type('x');
    await expect.poll(() => noteText(page)).toBe('Trip notes\n- Oslo\n- Berg\nx');
  });

  it('runs two writers at once in one note, each finishing at its own place', async () => {
    const page = await openDesktopApp();
    await page.keyboard.type('/claude first part');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Middle\n/codex second part');
    await page.keyboard.press('Enter');
    await expect.poll(() => runKeys(page)).toHaveLength(2);
    const runs = await shell(page, (s) => s.runs().map((r) => ({ key: r.key, agentId: r.agentId })));
    const keyOf = (id: string) => runs.find((r) => r.agentId === id)!.key;
    await expect.poll(() => writersBar(page)).toEqual(['Claude Code on line 2 · Stop', 'Codex on line 4 · Stop']);
    await shell(page, (s, k) => s.emit(k, 'Second'), keyOf('codex'));
    await shell(page, (s, k) => s.emit(k, 'First'), keyOf('claude'));
    await expect.poll(() => drafts(page)).toEqual(['First', 'Second']);
    await shell(page, (s, k) => s.finish(k, 'Second text.'), keyOf('codex'));
    await shell(page, (s, k) => s.finish(k, 'First text.'), keyOf('claude'));
    await expect.poll(() => noteText(page)).toBe('Trip notes\nFirst text.\nMiddle\nSecond text.\n');
    expect(await writersBar(page)).toEqual([]);
    expect(served.harness.pageErrors).toEqual([]);
  });

  it('never writes into a note opened meanwhile, and keeps the draft to copy', async () => {
    const page = await openDesktopApp();
    await page.keyboard.type('/claude add a summary');
    await page.keyboard.press('Enter');
    await expect.poll(() => runKeys(page)).toHaveLength(1);
    const [key] = await runKeys(page);
    await shell(page, (s, k) => s.emit(k, 'We saw'), key);
    await expect.poll(() => drafts(page)).toEqual(['We saw']);
    await page.getByRole('button', { name: 'New note' }).click();
    const toast = page.locator('.zelvaquip-toast');
    await expect.poll(() => toast.locator('.zelvaquip-toast-text').innerText()).toBe('Claude Code stopped when the note closed.');
    expect(await toast.locator('.zelvaquip-toast-action').innerText()).toBe('Copy draft');
    expect(await shell(page, (s) => s.stopped)).toEqual([key]);
    await shell(page, (s, k) => s.finish(k, 'We saw three lakes.'), key);
    await page.keyboard.type('Other');
    await expect.poll(() => noteText(page)).toBe('Other');
    await page.locator('.zelvaquip-row', { hasText: 'Trip notes' }).click();
    await expect.poll(() => noteText(page)).toBe('Trip notes\n\n');
  });
});

describe('in a plain browser', () => {
  it('offers no agents: no Agents settings and no agent slash commands', async () => {
    const page = await served.harness.openPage();
    await page.addInitScript(() => localStorage.setItem('zelvaquip:vim', '0'));
    await page.goto(served.url);
    await waitForApp(page);
    await page.getByRole('button', { name: 'New note' }).click();
    await page.keyboard.type('/');
    const menu = page.locator('.zelvaquip-slash-menu');
    await menu.waitFor({ state: 'visible' });
    expect(await menu.innerText()).toContain('Insert Block');
    expect(await menu.innerText()).not.toContain('Claude Code');
    expect(await page.locator('[data-category="agents"]:not([hidden])').count()).toBe(0);
    expect(await page.locator('.zelvaquip-writers').count()).toBe(0);
  });
});
