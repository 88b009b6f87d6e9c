// The seam between the editor and its modal (vi-style) key interpreter. The
// interpreter reads the buffer for motions and makes every change through
// the host the editor gives it, so its edits take the editor's one change
// path (undo, line model, live operations).

import type { Position, Selection } from '../model/position';
import type { TextBuffer } from '../model/text-buffer';

export type VimMode = 'normal' | 'insert' | 'visual' | 'visual-line' | 'replace' | 'search';

/** What the status bar shows of the interpreter. */
export interface VimSnapshot {
  mode: VimMode;
  /** The count digits, then the operator's letter, then the prefix. */
  pendingKeys: string;
  searchQuery: string;
  statusMessage: string;
}

/** What the editor offers the interpreter. */
export interface VimHost {
  getSelection(): Selection;
  /** The editor's selection path: clamped, drawn on the next frame following the caret, published. */
  setSelection(selection: Selection): void;
  getLine(i: number): string;
  getLineCount(): number;
  getText(): string;
  /** An edit through the editor's change path, as its own undo record unless a group is open. */
  replaceRange(from: Position, to: Position, text: string, caretAfter?: Position): void;
  /** Opens an undo group at the current selection (ignored while vim keys are off). */
  beginUndoGroup(): void;
  endUndoGroup(): void;
  undo(): boolean;
  redo(): boolean;
  toggleTaskAtLine(line: number): boolean;
  openLinkAtCursor(): boolean;
  /** Asks to go back or forward in the note history; false when nobody listens. */
  jumpHistory(direction: 'back' | 'forward'): boolean;
  /** Called with the interpreter's snapshot after every handled key or mode change. */
  onModeChange(snapshot: VimSnapshot): void;
}

/** The interpreter as the editor uses it. */
export interface VimEngine {
  getMode(): VimMode;
  getSnapshot(): VimSnapshot;
  /** Leaving insert mode closes the host's undo group; entering it opens one. */
  setMode(mode: VimMode): void;
  /** True when the key was consumed. Printable keys are single characters. */
  handleKey(key: string, ctrl: boolean, cmd: boolean, alt: boolean): boolean;
}

export type CreateVim = (buffer: TextBuffer, host: VimHost) => VimEngine;
