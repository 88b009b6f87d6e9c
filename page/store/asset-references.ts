import { isAssetPath } from './asset-path';

// An image whose target starts with "assets/": "![alt](assets/...)", the alt
// text without "]" and the target without ")" or white space.
const ASSET_REFERENCE = /!\[[^\]]*\]\((assets\/[^)\s]+)\)/g;

/**
 * The distinct asset paths that images in `text` point to, in order of first
 * appearance. Targets that are not well-formed asset paths (see isAssetPath)
 * are left out, so callers can hand every result to a store as it is.
 */
export function referencedAssetPaths(text: string): string[] {
  const seen = new Set<string>();
  for (const match of text.matchAll(ASSET_REFERENCE)) {
    const path = match[1];
    if (isAssetPath(path)) seen.add(path);
  }
  return [...seen];
}
