// Presses, drags and taps on the drawn text: where they put the caret or
// the selection, the word or line a double or triple press takes, and the
// task boxes and links they land on.
//
// Invariant: a drag is under way only between a press and its release (or
// the loss of focus); `dragUnit` is set only during a drag that began with
// a double or triple press, and the drag keeps that unit selected.

import type { KeyPlatform } from './commands/keys';
import { dragFromUnit, pressUnit } from './commands/press-selection';
import type { EditorCore } from './editor-core';
import { collapsedSelection, positionsEqual } from './model/position';
import type { Position, Range, Selection } from './model/position';
import type { PointerPress, PressTarget } from './view/view-port';

/** What the pointer reads from, and does to, the editor. */
export interface PointerInputHost
  extends Pick<EditorCore, 'buffer' | 'menus' | 'vim' | 'selection' | 'setSelection' | 'step' | 'notify' | 'focus' | 'vimEnabled' | 'snapped'> {
  readonly platform: KeyPlatform;
  isFocused(): boolean;
  toggleTaskAtLine(line: number): boolean;
  /** Opens a tag, wiki link or link; false for anything else. */
  activateLink(target: PressTarget): boolean;
}

export class PointerInput {
  private dragging = false;
  /** The word or line a double or triple press selected, while its drag lasts. */
  private dragUnit: Range | null = null;

  constructor(private readonly host: PointerInputHost) {}

  /** Focus went away or the view came down: a drag in progress ends where it is. */
  cancelDrag(): void {
    this.dragging = false;
  }

  press(press: PointerPress): void {
    const host = this.host;
    const target = press.target;
    if (target.kind === 'image-button') return;
    if (target.kind === 'checkbox') {
      host.toggleTaskAtLine(target.line);
      host.focus();
      return;
    }
    const modifier = host.platform === 'apple' ? press.metaKey : press.ctrlKey;
    if (modifier && host.activateLink(target)) return;
    host.focus();
    const p = host.snapped(press.position, false);
    if (press.clickCount === 2 && host.vimEnabled() && host.vim.getMode() === 'normal') host.vim.setMode('insert');
    // A double press selects the word under it, a triple press the line; a
    // drag that follows keeps that unit selected and extends from it.
    this.dragUnit = press.shiftKey ? null : pressUnit(host.buffer, p, press.clickCount);
    if (this.dragUnit) host.setSelection({ anchor: this.dragUnit.from, head: this.dragUnit.to }, true);
    else host.setSelection(press.shiftKey ? { anchor: host.selection().anchor, head: p } : collapsedSelection(p), true);
    this.dragging = true;
    host.menus.slash.close();
  }

  move(position: Position): void {
    if (!this.dragging) return;
    const host = this.host;
    const selection = host.selection();
    const head = host.buffer.clampPosition(position);
    if (this.dragUnit) {
      const next = dragFromUnit(this.dragUnit, head);
      if (positionsEqual(next.head, selection.head) && positionsEqual(next.anchor, selection.anchor)) return;
      host.setSelection(next, true);
      return;
    }
    if (positionsEqual(head, selection.head)) return;
    host.setSelection({ anchor: selection.anchor, head }, true);
  }

  release(): void {
    if (!this.dragging) return;
    this.dragging = false;
    this.dragUnit = null;
    this.host.notify();
  }

  tap(target: PressTarget, position: Position): void {
    const host = this.host;
    if (target.kind === 'checkbox') {
      host.toggleTaskAtLine(target.line);
      return;
    }
    if (!host.isFocused() && host.activateLink(target)) return;
    host.step(() => {
      host.setSelection(collapsedSelection(position), true);
      host.focus();
    });
  }

  selectRange(selection: Selection): void {
    const host = this.host;
    host.step(() => {
      host.setSelection(selection, true);
      host.menus.closeAll();
      host.focus();
    });
  }
}
