// What the editor's parts (keys, menus, pointer, links, images, drafts and
// changes from outside) reach of the controller that composes them: the
// state they read and the one path of each kind of change. A part takes
// only the members it needs (`Pick<EditorCore, …>`), so its host stays
// small and its reach is written in its signature.
//
// Invariant: parts change the text only through `applyChange` and the
// selection only through `setSelection`; the controller's own paths for
// text replaced from outside are named in the part that uses them.

import type { CaretMenus } from './commands/caret-menus';
import type { VimEngine } from './commands/vim-port';
import type { LineModel } from './model/line-model';
import type { Position, Selection } from './model/position';
import type { EditResult, TextBuffer } from './model/text-buffer';

export interface EditorCore {
  readonly buffer: TextBuffer;
  readonly lineModel: LineModel;
  readonly menus: CaretMenus;
  readonly vim: VimEngine;
  /** The selection object itself: a new object means the user moved on. */
  selection(): Selection;
  /** The one path of every selection change: clamped, drawn (following the caret with `follow`), notified. */
  setSelection(next: Selection, follow: boolean): void;
  /** The one path of every local change of the text (see `Editor.applyChange`). */
  applyChange(
    from: Position,
    to: Position,
    text: string,
    after?: Position | Selection,
    coalesceKey?: string,
    preserveSelection?: boolean,
  ): EditResult;
  /** Runs `work` as one step: listeners get one snapshot at its end. */
  step<T>(work: () => T): T;
  /** Publishes a snapshot now, or when the step in progress ends. */
  notify(): void;
  renderNow(followCaret: boolean): void;
  focus(): void;
  /** Whether vim keys are on; off, the interpreter sits in insert mode for good. */
  vimEnabled(): boolean;
  /** `p` clamped into the text and moved off the middle of a surrogate pair. */
  snapped(p: Position, forward: boolean): Position;
}
