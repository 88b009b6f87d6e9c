import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { AssetsPage } from './fixtures/assets-page';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from './harness';

let harness: Harness;
let page: Page;

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.openModule('tests/browser/fixtures/assets-page.ts');
});

afterAll(async () => {
  await harness.close();
  expect(harness.pageErrors).toEqual([]);
});

describe('image preparation in Chromium', () => {
  it('downscales a large PNG to a smaller WebP named by its hash', async () => {
    const result = await page.evaluate(async () => {
      const { photoCanvas, encode, prepareImage, dimensions, assetPathFor } = (window as unknown as { assets: AssetsPage }).assets;
      const input = await encode(photoCanvas(3000, 1000, 8), 'image/png');
      const prepared = await prepareImage(input);
      const path = await assetPathFor(prepared.blob, prepared.convertedToWebp ? 'pasted.webp' : 'pasted.png');
      return {
        inputSize: input.size,
        outputSize: prepared.blob.size,
        type: prepared.blob.type,
        converted: prepared.convertedToWebp,
        size: await dimensions(prepared.blob),
        path,
        again: await assetPathFor(prepared.blob, 'other.webp'),
      };
    });
    expect(result.inputSize).toBeGreaterThan(2_000_000);
    expect(result).toMatchObject({ converted: true, type: 'image/webp', size: { width: 2048, height: 683 } });
    expect(result.outputSize).toBeLessThan(result.inputSize);
    expect(result.path).toMatch(/^assets\/[0-9a-f]{16}\.webp$/);
    expect(result.again).toBe(result.path);
  });

  it('keeps the input when WebP would be larger, small, a GIF or an SVG', async () => {
    const result = await page.evaluate(async () => {
      const { photoCanvas, encode, prepareImage } = (window as unknown as { assets: AssetsPage }).assets;
      // A coarse JPEG of a grainy picture: WebP at the default quality keeps
      // more of the grain and comes out larger.
      const coarse = await encode(photoCanvas(1600, 1600, 60, 7), 'image/jpeg', 0.2);
      const small = await encode(photoCanvas(200, 200, 8), 'image/png');
      const gif = new Blob([new Uint8Array(3_000_000)], { type: 'image/gif' });
      const svg = new Blob(['<svg xmlns="http://www.w3.org/2000/svg">', ' '.repeat(300_000), '</svg>'], { type: 'image/svg+xml' });
      const broken = new Blob([new Uint8Array(300_000)], { type: 'image/png' });
      const outcomes = [];
      for (const input of [coarse, small, gif, svg, broken]) {
        const prepared = await prepareImage(input);
        outcomes.push({ size: input.size, same: prepared.blob === input, converted: prepared.convertedToWebp });
      }
      return { outcomes };
    });
    const [coarse, small] = result.outcomes;
    expect(coarse.size).toBeGreaterThanOrEqual(225_280);
    expect(small.size).toBeLessThan(225_280);
    for (const outcome of result.outcomes) expect(outcome).toMatchObject({ same: true, converted: false });
  });

  it('stores an image in IndexedDB and stops displaying it after deletion', async () => {
    const result = await page.evaluate(async () => {
      const { photoCanvas, encode, AssetStore, displays } = (window as unknown as { assets: AssetsPage }).assets;
      const data = await encode(photoCanvas(64, 48, 4), 'image/png');
      const store = new AssetStore(':["https://sync.example","vault"]');
      const path = await store.putAsset(data, 'tiny.PNG');
      const url = store.getCachedUrl(path)!;
      const shownAtOnce = await displays(url);
      store.close();
      const reopened = new AssetStore(':["https://sync.example","vault"]');
      const freshUrl = (await reopened.resolveAssetUrl(path))!;
      const shownAfterReopen = await displays(freshUrl);
      const listed = await reopened.listAssets();
      await reopened.deleteAsset(path);
      return {
        path,
        shownAtOnce,
        shownAfterReopen,
        listed,
        shownAfterDelete: await displays(freshUrl),
        resolvedAfterDelete: await reopened.resolveAssetUrl(path),
        listedAfterDelete: await reopened.listAssets(),
      };
    });
    expect(result.path).toMatch(/^assets\/[0-9a-f]{16}\.png$/);
    expect(result).toMatchObject({
      shownAtOnce: true,
      shownAfterReopen: true,
      listed: [result.path],
      shownAfterDelete: false,
      resolvedAfterDelete: null,
      listedAfterDelete: [],
    });
  });
});
