/**
 * Asset paths: where an image lives in every asset store and how notes refer
 * to it. A path is "assets/" followed by one file name; names made here are
 * 16 hex digits of the image's SHA-256 (or a time-and-random name) plus an
 * extension, but paths written by other programs may use any safe name.
 */

/** Every asset path starts with this prefix. */
export const ASSET_PREFIX = 'assets/';

// One file name under "assets/": no further folder separators, no white
// space or control characters, and no leading dot (which would also admit
// "." and ".."). Folder stores turn the name into a file name, so this
// pattern is what keeps note text from naming files elsewhere.
const ASSET_PATH = /^assets\/[^./\\\s\p{Cc}][^/\\\s\p{Cc}]*$/u;

/**
 * True when `path` is a well-formed asset path: "assets/" and a single file
 * name without "..", slashes, backslashes, white space or control characters.
 * Stores refuse any other path before touching storage.
 */
export function isAssetPath(path: string): boolean {
  return ASSET_PATH.test(path) && !path.includes('..');
}

const NAMED_EXTENSION = /\.([a-z0-9]{2,5})$/;

const EXTENSION_BY_TYPE: Readonly<Record<string, string>> = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/jpg': 'jpg',
  'image/webp': 'webp',
  'image/gif': 'gif',
  'image/svg+xml': 'svg',
  'image/avif': 'avif',
};

/**
 * The extension (without dot) an asset gets: the file name's own when it ends
 * in "." and 2 to 5 letters or digits (lower-cased), else the one for the MIME
 * type, else "png". The result always matches [a-z0-9]{2,5}.
 */
export function assetExtension(fileName: string | undefined, mimeType: string | undefined): string {
  const named = fileName ? NAMED_EXTENSION.exec(fileName.toLowerCase()) : null;
  if (named) return named[1];
  return EXTENSION_BY_TYPE[(mimeType ?? '').toLowerCase()] ?? 'png';
}

/** The seams naming depends on; tests replace them to force each branch. */
export interface AssetNaming {
  /** SHA-256 of the bytes; null when the platform has no digest. */
  digest: ((bytes: ArrayBuffer) => Promise<ArrayBuffer>) | null;
  now: () => number;
  /** A number in [0, 1). */
  random: () => number;
}

function platformDigest(): AssetNaming['digest'] {
  const subtle = globalThis.crypto?.subtle;
  return subtle ? (bytes) => subtle.digest('SHA-256', bytes) : null;
}

/** Web Crypto's digest, the clock and Math.random. */
export const platformNaming: AssetNaming = {
  digest: platformDigest(),
  now: () => Date.now(),
  random: () => Math.random(),
};

function hex(bytes: Uint8Array): string {
  let out = '';
  for (const b of bytes) out += b.toString(16).padStart(2, '0');
  return out;
}

function fallbackName(naming: AssetNaming): string {
  let suffix = '';
  for (let i = 0; i < 8; i++) suffix += Math.floor(naming.random() * 36).toString(36);
  return `${naming.now().toString(36)}-${suffix}`;
}

/**
 * The path a new asset is stored under. Identical data gets identical paths
 * (the first 8 bytes of its SHA-256); when hashing is impossible the name is
 * the time in base 36, "-" and 8 random base-36 characters. Never rejects.
 */
export async function assetPathFor(
  data: Blob,
  fileName?: string,
  naming: AssetNaming = platformNaming,
): Promise<string> {
  const extension = assetExtension(fileName, data.type);
  let name: string | null = null;
  if (naming.digest && typeof data.arrayBuffer === 'function') {
    try {
      const digest = await naming.digest(await data.arrayBuffer());
      name = hex(new Uint8Array(digest, 0, 8));
    } catch {
      name = null;
    }
  }
  return `${ASSET_PREFIX}${name ?? fallbackName(naming)}.${extension}`;
}
