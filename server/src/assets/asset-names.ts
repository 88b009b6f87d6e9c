// Image names as the page's asset store makes them: 16 lower-case hex digits
// of the content's SHA-256, or a base-36 time, "-" and up to 8 base-36
// characters; then "." and a lower-case extension. One path segment, so a
// name can never reach outside its vault's folder.

const ASSET_NAME = /^(?:[0-9a-f]{16}|[0-9a-z]{1,12}-[0-9a-z]{0,8})\.[0-9a-z]{2,5}$/;

export function isAssetName(name: string): boolean {
  return ASSET_NAME.test(name);
}

const IMAGE_TYPES: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  webp: 'image/webp',
  gif: 'image/gif',
  avif: 'image/avif',
  svg: 'image/svg+xml',
};

/** The type an asset is served with; null for anything not an allowed image. */
export function imageType(name: string): string | null {
  const ext = name.slice(name.lastIndexOf('.') + 1);
  return Object.hasOwn(IMAGE_TYPES, ext) ? IMAGE_TYPES[ext] : null;
}

const REFERENCE = /!\[[^\]]*\]\(assets\/([^)\s]+)\)/g;

/** Names of the images a note text references. */
export function referencedAssetNames(text: string, into: Set<string>): void {
  if (!text.includes('assets/')) return;
  for (const m of text.matchAll(REFERENCE)) into.add(m[1]);
}
