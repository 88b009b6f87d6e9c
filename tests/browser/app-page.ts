/**
 * The shipped page, built once per test file with the repository's Vite
 * config into a temporary folder and served on 127.0.0.1.
 */
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll } from 'vitest';
import { REPO_ROOT, startHarness, type Harness } from './harness';

export interface AppServer {
  url: string;
  remove(): Promise<void>;
}

/** Builds page/index.html as production does and serves the result. */
export async function serveBuiltApp(harness: Harness): Promise<AppServer> {
  const work = await mkdtemp(join(tmpdir(), 'zq-app-'));
  await build({
    configFile: join(REPO_ROOT, 'vite.config.ts'),
    logLevel: 'warn',
    build: { outDir: join(work, 'dist'), emptyOutDir: true },
  });
  const url = await harness.serveDirectory(join(work, 'dist'));
  return { url: url + '/', remove: () => rm(work, { recursive: true, force: true }) };
}

/** The browser and the built page that one test file shares. */
export interface ServedApp {
  readonly harness: Harness;
  /** The served page's address. */
  readonly url: string;
}

/**
 * Starts a browser harness and serves the built page before the calling
 * file's tests, and takes both down after them. The members may be read
 * from the file's hooks and tests, not while the file is being collected.
 */
export function serveAppPerFile(): ServedApp {
  let harness: Harness | undefined;
  let app: AppServer | undefined;
  beforeAll(async () => {
    harness = await startHarness();
    app = await serveBuiltApp(harness);
  });
  afterAll(async () => {
    await harness?.close();
    await app?.remove();
  });
  const started = <T>(value: T | undefined): T => {
    if (value === undefined) throw new Error('the served app is read before its file started');
    return value;
  };
  return {
    get harness() {
      return started(harness);
    },
    get url() {
      return started(app).url;
    },
  };
}

/**
 * Source view with vim keys off, so typed keys insert text and every drawn
 * line shows its Markdown as written; a test that stored other values keeps them.
 */
export async function plainEditing(page: Page): Promise<void> {
  await page.addInitScript(() => {
    if (localStorage.getItem('zelvaquip:vim') == null) localStorage.setItem('zelvaquip:vim', '0');
    if (localStorage.getItem('zelvaquip:viewMode:v2') == null) localStorage.setItem('zelvaquip:viewMode:v2', 'source');
  });
}

/** Waits until the shell has started and shows its editor. */
export async function waitForApp(page: Page): Promise<void> {
  await page.waitForSelector('.zelvaquip-shell .zelvaquip-host .zelvaquip-line');
}

/** The titles of the listed rows, in order. */
export function rowTitles(page: Page): Promise<string[]> {
  return page.locator('.zelvaquip-row-title').allInnerTexts();
}
