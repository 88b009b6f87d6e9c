import { describe, expect, it } from 'vitest';
import { assetExtension, assetPathFor, isAssetPath, platformNaming, type AssetNaming } from './asset-path';

describe('isAssetPath', () => {
  it.each([
    ['assets/ba7816bf8f01cfea.png', true],
    ['assets/lx2k3j-ab12cd34.webp', true],
    ['assets/Screenshot_2024-01-02.PNG', true],
    ['assets/a', true],
    ['assets/a.b.c', true],
    ['assets/', false],
    ['assets/..', false],
    ['assets/.', false],
    ['assets/.hidden', false],
    ['assets/a..b', false],
    ['assets/../notes.sqlite', false],
    ['assets/sub/x.png', false],
    ['assets/x\\..\\y.png', false],
    ['assets/a b.png', false],
    ['assets/a\nb.png', false],
    ['assets/a\u0000.png', false],
    ['/assets/x.png', false],
    ['Assets/x.png', false],
    ['x.png', false],
    ['assets//x.png', false],
  ])('%j → %s', (path, ok) => {
    expect(isAssetPath(path)).toBe(ok);
  });
});

describe('assetExtension', () => {
  it.each([
    ['photo.JPEG', 'image/png', 'jpeg'],
    ['a.tar.gz', undefined, 'gz'],
    ['noext', 'image/jpg', 'jpg'],
    [undefined, 'image/jpeg', 'jpg'],
    [undefined, 'IMAGE/WEBP', 'webp'],
    [undefined, 'image/svg+xml', 'svg'],
    [undefined, 'image/avif', 'avif'],
    [undefined, 'image/gif', 'gif'],
    [undefined, '', 'png'],
    [undefined, 'application/pdf', 'png'],
    ['x.a', 'image/gif', 'gif'],
    ['x.toolong', 'image/gif', 'gif'],
    ['x.we bp', 'image/jpeg', 'jpg'],
    ['trailing.', undefined, 'png'],
  ])('name %j type %j → %s', (name, type, ext) => {
    expect(assetExtension(name, type)).toBe(ext);
  });
});

const fixed = (digest: AssetNaming['digest']): AssetNaming => ({ digest, now: () => 1_700_000_000_000, random: () => 0.5 });

describe('assetPathFor', () => {
  it('names data by the first 8 bytes of its SHA-256', async () => {
    const abc = new Blob(['abc'], { type: 'image/png' });
    expect(await assetPathFor(abc)).toBe('assets/ba7816bf8f01cfea.png');
    expect(await assetPathFor(new Blob(['abc']), 'x.JPEG')).toBe('assets/ba7816bf8f01cfea.jpeg');
    expect(await assetPathFor(new Blob(['abd']))).not.toBe('assets/ba7816bf8f01cfea.png');
  });

  it('falls back to a time-and-random name when hashing is impossible', async () => {
    const expected = `assets/${(1_700_000_000_000).toString(36)}-iiiiiiii.gif`;
    const data = new Blob(['x'], { type: 'image/gif' });
    expect(await assetPathFor(data, undefined, fixed(null))).toBe(expected);
    expect(await assetPathFor(data, undefined, fixed(() => Promise.reject(new Error('no'))))).toBe(expected);
    expect(await assetPathFor(data, undefined, fixed(async () => new ArrayBuffer(4)))).toBe(expected);
  });

  it('always yields a well-formed asset path', async () => {
    const names = [undefined, 'a.png', '../../etc/passwd', 'x/y.z', 'ünï.çödé', 'a.b c'];
    for (const name of names) {
      expect(isAssetPath(await assetPathFor(new Blob(['q'], { type: 'text/plain' }), name))).toBe(true);
      expect(isAssetPath(await assetPathFor(new Blob(['q']), name, { ...platformNaming, digest: null }))).toBe(true);
    }
  });
});
