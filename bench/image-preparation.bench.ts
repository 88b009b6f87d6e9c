// Preparation of a 4000 × 3000 picture in Chromium (decode, scale to
// 2048 × 1536, WebP encode), from a PNG and from a JPEG of a photo-like image.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, bench, describe } from 'vitest';
import type { AssetsPage } from '../tests/browser/fixtures/assets-page';
import { startHarness, type Harness } from '../tests/browser/harness';

let harness: Harness;
let page: Page;

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.openModule('tests/browser/fixtures/assets-page.ts');
  const sizes = await page.evaluate(async () => {
    const { photoCanvas, encode } = (window as unknown as { assets: AssetsPage }).assets;
    const canvas = photoCanvas(4000, 3000, 8);
    const inputs = { png: await encode(canvas, 'image/png'), jpeg: await encode(canvas, 'image/jpeg', 0.92) };
    (window as unknown as { inputs: typeof inputs }).inputs = inputs;
    return { png: inputs.png.size, jpeg: inputs.jpeg.size };
  });
  console.log(`inputs: PNG ${sizes.png} bytes, JPEG ${sizes.jpeg} bytes`);
}, 120_000);

afterAll(() => harness.close());

function prepare(kind: 'png' | 'jpeg') {
  return page.evaluate(async (kind) => {
    const { prepareImage } = (window as unknown as { assets: AssetsPage }).assets;
    const input = (window as unknown as { inputs: Record<string, Blob> }).inputs[kind];
    const prepared = await prepareImage(input);
    if (!prepared.convertedToWebp) throw new Error('expected a WebP result');
    return prepared.blob.size;
  }, kind);
}

describe('prepareImage 4000x3000 in Chromium', () => {
  bench('from PNG', () => prepare('png').then(() => undefined), { iterations: 8, time: 0, warmupIterations: 1 });
  bench('from JPEG', () => prepare('jpeg').then(() => undefined), { iterations: 8, time: 0, warmupIterations: 1 });
});
