// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { documentAssets, fetchReleaseNotes, RELEASE_INFO_UNAVAILABLE, type ReleaseNotesSource } from './release-notes';

const INFO = { targets: ['1.2.3'], assets: ['assets/app-2.js', 'assets/app-2.css'], changes: ['Faster search', '  ', 7, 'Fixed tables'] };

function source(body: unknown, loaded: string[] = [], status = 200): ReleaseNotesSource & { asked: RequestInit[] } {
  const asked: RequestInit[] = [];
  return {
    origin: 'https://updates.example',
    asked,
    loadedAssets: () => loaded,
    fetch: (async (url: string, init: RequestInit) => {
      expect(url).toBe('https://updates.example/api/updates');
      asked.push(init);
      return new Response(JSON.stringify(body), { status });
    }) as typeof fetch,
  };
}

describe('documentAssets', () => {
  it('gives the paths of module scripts and style sheets however the build wrote them', () => {
    const doc = new DOMParser().parseFromString(
      '<script type="module" src="./assets/a.js"></script><script src="/classic.js"></script>' +
        '<link rel="stylesheet" href="https://example.test/assets/a.css"><link rel="icon" href="/favicon.svg">',
      'text/html',
    );
    expect(documentAssets(doc)).toEqual(['/assets/a.js', '/assets/a.css']);
  });
});

describe('fetchReleaseNotes', () => {
  it.each([
    ['the newest release for this version', '1.2.3', ['/assets/app-1.js', '/assets/app-1.css'], ['Faster search', 'Fixed tables']],
    ['a browser page (no version)', null, ['/assets/app-1.js'], ['Faster search', 'Fixed tables']],
    ['a release for other versions', '1.2.4', [], []],
    ['a page that already loads the newest assets', '1.2.3', ['/assets/app-2.js', '/assets/app-2.css', '/x.css'], []],
  ])('gives the notes of %s', async (_name, version, loaded, notes) => {
    const s = source(INFO, loaded);
    expect(await fetchReleaseNotes(version, s)).toEqual(notes);
    expect(s.asked[0]).toMatchObject({ cache: 'no-store', credentials: 'omit' });
  });

  it('throws when the server does not answer OK', async () => {
    await expect(fetchReleaseNotes('1.2.3', source({}, [], 503))).rejects.toThrow(RELEASE_INFO_UNAVAILABLE);
  });
});
