import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { prepareImage, scaledSize, type DecodedImage, type ImageCodec } from './image-preparation';

interface Call {
  width: number;
  height: number;
  type: string;
  quality: number;
}

/** A codec that "decodes" to a fixed size and "encodes" to a chosen blob. */
function fakeCodec(size: { width: number; height: number }, output: (call: Call) => Blob | null | Error) {
  const log = { decoded: 0, closed: 0, calls: [] as Call[] };
  const codec: ImageCodec = {
    async decode(): Promise<DecodedImage> {
      log.decoded++;
      return { ...size, close: () => void log.closed++ };
    },
    async encode(_image, width, height, type, quality) {
      const call = { width, height, type, quality };
      log.calls.push(call);
      const result = output(call);
      if (result instanceof Error) throw result;
      return result;
    },
  };
  return { codec, log };
}

const bytes = (n: number, type: string) => new Blob([new Uint8Array(n)], { type });
const webp = (n: number) => () => bytes(n, 'image/webp');

describe('prepareImage', () => {
  it('re-encodes a large photo at the scaled size and keeps the smaller WebP', async () => {
    const { codec, log } = fakeCodec({ width: 3000, height: 1000 }, webp(400_000));
    const input = bytes(2_000_000, 'image/jpeg');
    const out = await prepareImage(input, {}, codec);
    expect(out.convertedToWebp).toBe(true);
    expect(out.blob.size).toBe(400_000);
    expect(log.calls).toEqual([{ width: 2048, height: 683, type: 'image/webp', quality: 0.85 }]);
    expect(log.closed).toBe(1);
  });

  it('re-encodes an image within the size limit at its own size', async () => {
    const { codec, log } = fakeCodec({ width: 800, height: 600 }, webp(10));
    const out = await prepareImage(bytes(300_000, 'image/png'), { quality: 0.5 }, codec);
    expect(out.convertedToWebp).toBe(true);
    expect(log.calls).toEqual([{ width: 800, height: 600, type: 'image/webp', quality: 0.5 }]);
  });

  it.each([
    ['below the threshold', bytes(225_279, 'image/png'), webp(1)],
    ['a GIF of any size', bytes(5_000_000, 'image/gif'), webp(1)],
    ['an SVG of any size', bytes(5_000_000, 'IMAGE/SVG+XML'), webp(1)],
    ['an encoding that grows', bytes(300_000, 'image/png'), webp(300_001)],
    ['an encoding of equal size', bytes(300_000, 'image/png'), webp(300_000)],
    ['a platform that encodes PNG instead', bytes(300_000, 'image/png'), () => bytes(10, 'image/png')],
    ['a canvas that gives no data', bytes(300_000, 'image/png'), () => null],
    ['an encoder that throws', bytes(300_000, 'image/png'), () => new Error('tainted')],
  ])('returns the input unchanged for %s', async (_name, input, output) => {
    const { codec, log } = fakeCodec({ width: 4000, height: 4000 }, output);
    const out = await prepareImage(input, {}, codec);
    expect(out).toEqual({ blob: input, convertedToWebp: false });
    expect(out.blob).toBe(input);
    expect(log.closed).toBe(log.decoded);
  });

  it('returns the input when decoding fails or no codec exists', async () => {
    const input = bytes(300_000, 'image/png');
    const broken: ImageCodec = {
      decode: () => Promise.reject(new Error('not an image')),
      encode: () => Promise.resolve(bytes(1, 'image/webp')),
    };
    expect(await prepareImage(input, {}, broken)).toEqual({ blob: input, convertedToWebp: false });
    expect(await prepareImage(input, {}, null)).toEqual({ blob: input, convertedToWebp: false });
    // Node has no document, so the default codec is absent too.
    expect(await prepareImage(input)).toEqual({ blob: input, convertedToWebp: false });
  });
});

describe('scaledSize', () => {
  it.each([
    [3000, 1000, 2048, 2048, 683],
    [1000, 3000, 2048, 683, 2048],
    [2048, 10, 2048, 2048, 10],
    [100000, 1, 2048, 2048, 1],
    [4000, 3000, 2048, 2048, 1536],
  ])('%i×%i within %i → %i×%i', (w, h, max, ew, eh) => {
    expect(scaledSize(w, h, max)).toEqual({ width: ew, height: eh });
  });

  it('fits the limit, keeps the aspect and never reaches zero', () => {
    const seed = Number(process.env.FC_SEED ?? 20261217);
    const dimension = fc.integer({ min: 1, max: 50_000 });
    fc.assert(
      fc.property(dimension, dimension, fc.integer({ min: 1, max: 8192 }), (w, h, max) => {
        const out = scaledSize(w, h, max);
        if (Math.max(w, h) <= max) return out.width === w && out.height === h;
        const longerFits = Math.max(out.width, out.height) === max;
        const aspectKept = Math.abs(out.width * h - out.height * w) <= Math.max(w, h);
        return longerFits && aspectKept && out.width >= 1 && out.height >= 1;
      }),
      { seed, numRuns: 2000 },
    );
  });
});
