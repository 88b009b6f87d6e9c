/**
 * Release notes of the newest page release, from the release-information
 * origin's "/api/updates": the desktop shell asks the default server, a
 * browser its own origin.
 */

/** What "/api/updates" describes: the newest release. */
interface ReleaseInfo {
  targets?: unknown;
  assets?: unknown;
  changes?: unknown;
}

export interface ReleaseNotesSource {
  /** Origin of the release information, without a trailing slash. */
  origin: string;
  fetch: typeof fetch;
  /** The module scripts and style sheets this page loaded (their src and href as written). */
  loadedAssets(): string[];
}

export const RELEASE_INFO_UNAVAILABLE = 'Release information unavailable';
const TIME_OUT_MS = 10_000;

/**
 * The paths of every module script and style sheet of the document, as
 * "/assets/app.js" whatever form the build wrote ("./assets/app.js",
 * "/assets/app.js" or a full URL).
 */
export function documentAssets(doc: Document): string[] {
  const scripts = [...doc.querySelectorAll('script[type="module"][src]')].map((s) => s.getAttribute('src') ?? '');
  const sheets = [...doc.querySelectorAll('link[rel="stylesheet"][href]')].map((l) => l.getAttribute('href') ?? '');
  return [...scripts, ...sheets].map((ref) => {
    try {
      return new URL(ref, doc.baseURI).pathname;
    } catch {
      return ref;
    }
  });
}

/**
 * The newest release's notes, one line each; empty when the release is not
 * for `version` (when given) or when this page already is that release.
 * Throws RELEASE_INFO_UNAVAILABLE when the server does not answer OK.
 */
export async function fetchReleaseNotes(version: string | null, source: ReleaseNotesSource): Promise<string[]> {
  const response = await source.fetch(`${source.origin}/api/updates`, {
    cache: 'no-store',
    credentials: 'omit',
    signal: AbortSignal.timeout(TIME_OUT_MS),
  });
  if (!response.ok) throw new Error(RELEASE_INFO_UNAVAILABLE);
  const info = (await response.json()) as ReleaseInfo | null;
  const targets = Array.isArray(info?.targets) ? info.targets : [];
  if (version && !targets.includes(version)) return [];
  const assets = Array.isArray(info?.assets) ? info.assets.filter((a): a is string => typeof a === 'string') : [];
  const loaded = new Set(source.loadedAssets());
  if (assets.every((a) => loaded.has('/' + a))) return [];
  const changes = Array.isArray(info?.changes) ? info.changes : [];
  return changes.filter((c): c is string => typeof c === 'string' && c.trim() !== '');
}
