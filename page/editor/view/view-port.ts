// The seam between the editor controller and the view that draws it. The
// controller owns the text, the selection and every decision; the view draws
// what the controller holds, turns screen events into positions and targets,
// and hands them back through EditorViewHost. Nothing else crosses.

import type { AssetStorage } from '../../store/asset-storage';
import type { EditorKeyEvent } from '../commands/keys';
import type { LineModel } from '../model/line-model';
import type { Rect } from '../commands/menu-state';
import type { Position, Selection } from '../model/position';
import type { TextBuffer } from '../model/text-buffer';
import type { VimMode } from '../commands/vim-port';
import type { WritingDrafts } from '../model/writing-drafts';

export type ViewMode = 'hybrid' | 'source';

/** A collaborator's caret, as the live channel reports it. */
export interface RemoteCursor {
  clientId: string;
  noteId: string;
  line: number;
  col: number;
  /** Their vim mode, or "insert". */
  mode: string;
  color: string;
  label: string;
}

/** What a press or tap landed on, as far as the controller cares. */
export type PressTarget =
  | { kind: 'image-button' }
  | { kind: 'checkbox'; line: number }
  | { kind: 'tag'; tag: string }
  | { kind: 'wikilink'; target: string }
  | { kind: 'link'; href: string }
  | { kind: 'text' };

/** The drawn element under a press, classified by the view's class names and data attributes. */
export function pressTargetOf(element: Element | null): PressTarget {
  if (!element) return { kind: 'text' };
  if (element.closest('.zelvaquip-image-button')) return { kind: 'image-button' };
  const box = element.closest<HTMLElement>('.zelvaquip-checkbox');
  if (box) {
    const line = Number(box.dataset.taskLine);
    if (Number.isInteger(line) && line >= 0) return { kind: 'checkbox', line };
  }
  const tag = element.closest<HTMLElement>('.zelvaquip-tag');
  if (tag?.dataset.tag !== undefined) return { kind: 'tag', tag: tag.dataset.tag };
  const wiki = element.closest<HTMLElement>('.zelvaquip-wikilink');
  if (wiki?.dataset.wikilinkTarget !== undefined) return { kind: 'wikilink', target: wiki.dataset.wikilinkTarget };
  const link = element.closest<HTMLElement>('.zelvaquip-link');
  if (link?.dataset.href !== undefined) return { kind: 'link', href: link.dataset.href };
  return { kind: 'text' };
}

/** A mouse (or pen) press on the editor, already hit-tested by the view. */
export interface PointerPress {
  target: PressTarget;
  /** The text position under the press. */
  position: Position;
  /** 2 for a double press. */
  clickCount: number;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

/** What the controller calls on its view. */
export interface EditorView {
  /**
   * Draws the text, the caret and the selection now, scrolling to keep the
   * caret in sight when asked to. Returns the caret rectangle relative to
   * the host, or null when the caret is not drawn (its line is outside the
   * drawn window).
   */
  render(followCaret: boolean): Rect | null;
  /** Redraws only the collaborators' cursors. */
  updateRemoteCursors(cursors: readonly RemoteCursor[]): void;
  /** Focuses the hidden input without scrolling. */
  focus(): void;
  /** The drawn element that holds the line (its own element or its table's), if drawn. */
  lineElement(line: number): HTMLElement | null;
  /**
   * Scrolls a page up (−1) or down (+1) and returns the text position now
   * at the caret's place on screen; null when the caret is not drawn.
   */
  pageTarget?(direction: 1 | -1): Position | null;
  /** Scrolls the line's element to the top of its scrolling area. */
  scrollLineToTop(line: number): void;
  /**
   * Runs `change` (which draws) and then scrolls the nearest scrolling area
   * by however far the line's element moved, when it was visible before.
   */
  keepLineStill(line: number, change: () => void): void;
  /** Removes every element and listener the view added. */
  destroy(): void;
}

/** What the view reads from, and reports to, the controller. */
export interface EditorViewHost {
  readonly buffer: TextBuffer;
  readonly lineModel: LineModel;
  readonly drafts: WritingDrafts;
  getSelection(): Selection;
  getViewMode(): ViewMode;
  getVimMode(): VimMode;
  isFocused(): boolean;
  getAssetStore(): AssetStorage;
  getRemoteCursors(): readonly RemoteCursor[];

  /** True when the key was handled (its default action has then been prevented). */
  handleKeyDown(event: EditorKeyEvent): boolean;
  /** Typed or composed text; `replaceBefore` columns before the caret are replaced. */
  handleTextInput(text: string, replaceBefore?: number): void;
  handlePaste(text: string): void;
  /** An image pasted or dropped as a file; resolves to its stored path. */
  insertImageBlob(image: Blob, name?: string): Promise<string>;
  /** The text for the clipboard, or null to leave the browser's default. */
  handleCopy(): string | null;
  handleCut(): string | null;
  setFocused(focused: boolean): void;
  handlePointerDown(press: PointerPress): void;
  handlePointerMove(position: Position): void;
  handlePointerUp(): void;
  /** A touch tap on a drawn element at a text position. */
  handleTap(target: PressTarget, position: Position): void;
  /** A selection made with touch (long press, double tap, handles). */
  selectTouchRange(selection: Selection): void;
  /** Files dropped at a text position; only images are taken. */
  dropFiles(files: readonly File[], position: Position): Promise<void>;
  /** Asks for a drawing on the next frame (scrolling, resizing, fonts). */
  scheduleRender(followCaret: boolean): void;
}

export type CreateEditorView = (host: HTMLElement, editor: EditorViewHost) => EditorView;
