import { request } from 'node:http';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildTestPage, startHarness, type Harness } from './harness';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness.close();
  expect(harness.pageErrors).toEqual([]);
});

const options = { stylesheets: ['tests/browser/fixtures/harness-page.css'], title: 'harness "check"' };

async function pageState(page: Page) {
  return page.evaluate(() => {
    const app = document.getElementById('app')!;
    return { text: app.textContent, color: getComputedStyle(app).color, title: document.title };
  });
}

const expected = { text: 'ran', color: 'rgb(1, 2, 3)', title: 'harness "check"' };

describe('harness', () => {
  it('opens a module with its stylesheet through the dev server', async () => {
    const page = await harness.openModule('tests/browser/fixtures/harness-page.ts', options);
    expect(await pageState(page)).toEqual(expected);
  });

  it('builds the same page for production and serves it', async () => {
    const built = await buildTestPage('tests/browser/fixtures/harness-page.ts', options);
    try {
      const page = await harness.openPage(await harness.serveDirectory(built.dir));
      expect(await pageState(page)).toEqual(expected);
    } finally {
      await built.remove();
    }
  });

  it('serves nothing outside the served folder', async () => {
    const dir = await mkdtemp(join(tmpdir(), 'zq-serve-'));
    try {
      await writeFile(join(dir, 'index.html'), '<p>inside</p>');
      const base = new URL(await harness.serveDirectory(join(dir, '.')));
      const status = (path: string) =>
        new Promise<number>((ok, fail) => {
          request({ host: base.hostname, port: base.port, path }, (res) => {
            res.resume();
            ok(res.statusCode ?? 0);
          })
            .on('error', fail)
            .end();
        });
      expect(await status('/')).toBe(200);
      expect(await status('/index.html')).toBe(200);
      expect(await status('/../index.html')).toBe(200);
      expect(await status('/..%2f..%2fetc%2fpasswd')).toBe(403);
      expect(await status('/%E0')).toBe(400);
      expect(await status('/missing')).toBe(404);
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });
});
