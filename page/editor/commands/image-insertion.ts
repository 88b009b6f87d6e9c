// Putting an image into the note: it is prepared for storage, stored in the
// asset store, and its Markdown goes where the caret is when the stored path
// arrives (the user may have moved on while the image was encoded).

import type { AssetStorage } from '../../store/asset-storage';
import type { PreparedImage } from '../../store/image-preparation';
import { isCollapsed, selectionRange } from '../model/position';
import type { Position, Selection } from '../model/position';
import type { TextBuffer } from '../model/text-buffer';
import { trimWhiteSpace } from '../model/white-space';

/** What inserting an image reads from, and does to, the editor. */
export interface ImageHost {
  readonly buffer: TextBuffer;
  currentSelection(): Selection;
  assetStore(): AssetStorage;
  /** Downscaling and WebP encoding. */
  prepareImage(image: Blob): Promise<PreparedImage>;
  /** The editor's single change path. */
  applyChange(from: Position, to: Position, text: string, after?: Position): void;
}

/** The alternative text of an image: its file name without extension and brackets, or "image". */
export function imageAlt(name: string | undefined): string {
  if (!name) return 'image';
  const dot = name.lastIndexOf('.');
  const base = (dot > 0 ? name.slice(0, dot) : name).replace(/[[\]]/g, '').trim();
  return base === '' ? 'image' : base;
}

/** `name` with its extension (if any) replaced by `extension`. */
function replaceExtension(name: string, extension: string): string {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + extension;
}

/** An edit of the note: replace `from` … `to` by `text`, the caret at `after` (else after the text). */
export interface ImageEdit {
  from: Position;
  to: Position;
  text: string;
  after?: Position;
}

/**
 * Where `markdown` goes for `selection`: over a blank caret line, over a
 * selection, or on a line of its own after the caret's line (the caret at
 * the start of the line after it).
 */
export function imagePlacement(buffer: TextBuffer, selection: Selection, markdown: string): ImageEdit {
  const head = buffer.clampPosition(selection.head);
  const lineText = buffer.getLine(head.line);
  if (trimWhiteSpace(lineText) === '') {
    return { from: { line: head.line, col: 0 }, to: { line: head.line, col: lineText.length }, text: markdown };
  }
  if (!isCollapsed(selection)) {
    const { from, to } = selectionRange(selection);
    return { from: buffer.clampPosition(from), to: buffer.clampPosition(to), text: markdown };
  }
  const end = { line: head.line, col: lineText.length };
  return { from: end, to: end, text: `\n${markdown}\n`, after: { line: head.line + 2, col: 0 } };
}

/**
 * Prepares and stores `image` and inserts its Markdown at the caret as it is
 * once stored. Resolves to the stored path.
 */
export async function insertImage(host: ImageHost, image: Blob, name?: string): Promise<string> {
  const prepared = await host.prepareImage(image);
  const storedName = prepared.convertedToWebp && name ? replaceExtension(name, '.webp') : name;
  const path = await host.assetStore().putAsset(prepared.blob, storedName);
  const edit = imagePlacement(host.buffer, host.currentSelection(), `![${imageAlt(name)}](${path})`);
  host.applyChange(edit.from, edit.to, edit.text, edit.after);
  return path;
}
