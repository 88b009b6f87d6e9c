// What a key or typed text does to the note: the key dispatch (menus first,
// then movement, shortcuts, vim, and the editing keys of insert mode) and
// the edits and moves each key makes, all through the controller's change
// and selection paths.
//
// Invariant: `imeDeletionAt` is the selection object an input method's
// deletion left behind, or null; an insertion at that very object joins the
// deletion in one undo record, and anything else forgets it.

import type { AgentInvocation } from './commands/agent-invocation';
import { backspaceStart, caretKeyTarget, deleteForwardEnd, modifiedArrowTarget, pageTarget, textEndTarget } from './commands/caret-motion';
import { headingBackspace, headingHome } from './commands/heading-keys';
import { linkMarkup, toggleMarker, WRAP_PARTNERS, wrapSelection } from './commands/inline-markup';
import { isArrowKey, isCaretKey, isPageKey, SHORTCUT_MARKERS, shortcutAction } from './commands/keys';
import type { ArrowKey, CaretKey, EditorKeyEvent, KeyPlatform, PageKey } from './commands/keys';
import { planSmartEnter } from './commands/smart-enter';
import type { KeyPlan } from './commands/smart-enter';
import { planSmartTab } from './commands/smart-tab';
import type { EditorCore } from './editor-core';
import { collapsedSelection, isCollapsed, normalizeLineEndings, positionsEqual, selectionRange } from './model/position';
import type { Position, Selection } from './model/position';
import type { ViewMode } from './view/view-port';

/** What the keys read from, and do to, the editor. */
export interface EditingKeysHost
  extends Pick<EditorCore, 'buffer' | 'lineModel' | 'menus' | 'vim' | 'selection' | 'setSelection' | 'applyChange' | 'vimEnabled'> {
  readonly platform: KeyPlatform;
  readonly agents: AgentInvocation;
  viewMode(): ViewMode;
  /** Where a page up or down takes the caret on screen; null without a drawn view. */
  pageTarget(direction: 1 | -1): Position | null;
  /** A key for an open menu; true when a menu took it. */
  menuKey(event: EditorKeyEvent): boolean;
  undo(): boolean;
  redo(): boolean;
  selectAll(): void;
}

export class EditingKeys {
  private imeDeletionAt: Selection | null = null;

  constructor(private readonly host: EditingKeysHost) {}

  /** Text was replaced as a whole (or undone): a pending input-method deletion is no longer at the caret. */
  forgetComposition(): void {
    this.imeDeletionAt = null;
  }

  /** True when the key was handled. */
  dispatch(e: EditorKeyEvent): boolean {
    const host = this.host;
    const menus = host.menus;
    if (host.vim.getMode() === 'insert' && menus.anyOpen && host.menuKey(e)) return true;
    if (isArrowKey(e.key) && (e.metaKey || e.altKey || e.ctrlKey)) {
      this.modifiedArrow(e.key, e.metaKey, e.altKey, e.ctrlKey, e.shiftKey);
      menus.refresh();
      return true;
    }
    // In vim's visual modes these keys move the selection's head, as motions do.
    const extend = e.shiftKey || host.vim.getMode().startsWith('visual');
    if ((e.key === 'Home' || e.key === 'End') && (e.ctrlKey || e.metaKey) && !e.altKey) {
      this.moveHead(textEndTarget(host.buffer, e.key), extend);
      menus.refresh();
      return true;
    }
    if (isPageKey(e.key) && !e.ctrlKey && !e.metaKey && !e.altKey) {
      this.pageKey(e.key, extend);
      menus.refresh();
      return true;
    }
    const shortcut = shortcutAction(e, host.platform);
    if (shortcut) {
      if (shortcut === 'undo') host.undo();
      else if (shortcut === 'redo') host.redo();
      else if (shortcut === 'selectAll') host.selectAll();
      else this.toggleInlineWrap(SHORTCUT_MARKERS[shortcut] ?? '');
      return true;
    }
    if (host.vimEnabled() && host.vim.handleKey(e.key, e.ctrlKey, e.metaKey, e.altKey)) return true;
    if (host.vim.getMode() !== 'insert') return false;
    switch (e.key) {
      case 'Backspace':
        this.backspace(e.metaKey, e.altKey || e.ctrlKey);
        menus.refresh();
        return true;
      case 'Delete':
        this.deleteForward();
        menus.refresh();
        return true;
      case 'Enter':
        menus.slash.close();
        if (e.shiftKey || e.metaKey || e.ctrlKey || e.altKey) host.agents.forget();
        if (!host.agents.dispatch()) this.smartEnter();
        return true;
      case 'Tab':
        this.smartTab(e.shiftKey);
        return true;
    }
    if (isCaretKey(e.key)) {
      this.insertArrow(e.key, e.shiftKey);
      menus.refresh();
      return true;
    }
    return false;
  }

  /** Typed or composed text; `replaceBefore` columns before a collapsed caret are replaced. */
  insertText(text: string, replaceBefore: number): void {
    const host = this.host;
    if (host.vim.getMode() !== 'insert') {
      for (const ch of text) host.vim.handleKey(ch, false, false, false);
      return;
    }
    const selection = host.selection();
    const collapsed = isCollapsed(selection);
    let { from } = selectionRange(selection);
    const { to } = selectionRange(selection);
    if (collapsed && replaceBefore > 0) from = { line: from.line, col: Math.max(0, from.col - replaceBefore) };
    if (!collapsed && WRAP_PARTNERS[text] !== undefined) {
      const change = wrapSelection(selection, from, to, host.buffer.getRangeText({ from, to }), text);
      host.applyChange(from, to, change.text, change.selection);
      return;
    }
    const imeDeletion = replaceBefore > 0 && text === '';
    const key =
      imeDeletion || (this.imeDeletionAt !== null && this.imeDeletionAt === selection)
        ? 'ime-replace'
        : text === ' '
          ? undefined
          : 'insert';
    host.applyChange(from, to, text, undefined, key);
    if (host.agents.enabled && text.includes('/')) host.agents.rememberTyped(from, normalizeLineEndings(text));
    this.imeDeletionAt = imeDeletion ? host.selection() : null;
    host.menus.refresh();
  }

  backspace(toLineStart: boolean, byWord: boolean): void {
    if (this.deleteSelection()) return;
    const host = this.host;
    const head = host.selection().head;
    const heading = host.viewMode() === 'hybrid' ? headingBackspace(host.lineModel.getLine(head.line), head) : null;
    if (heading) {
      this.runPlan(heading);
      return;
    }
    const start = backspaceStart(host.buffer, head, toLineStart, byWord);
    if (!positionsEqual(start, head)) host.applyChange(start, head, '', start);
  }

  deleteForward(): void {
    if (this.deleteSelection()) return;
    const head = this.host.selection().head;
    const end = deleteForwardEnd(this.host.buffer, head);
    if (!positionsEqual(end, head)) this.host.applyChange(head, end, '', head);
  }

  /** Deletes a non-collapsed selection (caret at its start); false for a caret. */
  deleteSelection(): boolean {
    const selection = this.host.selection();
    if (isCollapsed(selection)) return false;
    const { from, to } = selectionRange(selection);
    this.host.applyChange(from, to, '', from);
    return true;
  }

  smartEnter(): void {
    const host = this.host;
    const selection = host.selection();
    if (!isCollapsed(selection)) {
      const { from, to } = selectionRange(selection);
      host.applyChange(from, to, '\n');
      return;
    }
    this.runPlan(planSmartEnter(host.buffer, host.lineModel, host.buffer.clampPosition(selection.head)));
  }

  smartTab(outdent: boolean): void {
    const host = this.host;
    const selection = host.selection();
    const { from, to } = selectionRange(selection);
    this.runPlan(planSmartTab(host.buffer, host.lineModel, host.buffer.clampPosition(selection.head), from, to, outdent));
  }

  private runPlan(plan: KeyPlan): void {
    if (plan.kind === 'edit') {
      this.host.applyChange(plan.from, plan.to, plan.text, plan.caret);
    } else if (plan.kind === 'move') {
      this.host.setSelection(collapsedSelection(plan.caret), true);
    }
  }

  /** An unmodified movement key; Shift extends. */
  insertArrow(key: CaretKey, extend: boolean): void {
    const host = this.host;
    const head = host.buffer.clampPosition(host.selection().head);
    const home = key === 'Home' && host.viewMode() === 'hybrid' ? headingHome(host.lineModel.getLine(head.line), head) : null;
    this.moveHead(home ?? caretKeyTarget(host.buffer, head, key), extend);
  }

  /**
   * PageUp and PageDown move the caret by what the view shows of a page
   * (the view scrolls by as much); without a drawn view, by a fixed number
   * of lines. Where no page is left, to the start or end of the text.
   */
  pageKey(key: PageKey, extend: boolean): void {
    const host = this.host;
    const direction = key === 'PageDown' ? 1 : -1;
    const head = host.buffer.clampPosition(host.selection().head);
    const measured = host.pageTarget(direction);
    this.moveHead(pageTarget(host.buffer, head, direction, measured && host.buffer.clampPosition(measured)), extend);
  }

  /** Moves the head to `target`, keeping the anchor with `extend`, and follows it. */
  private moveHead(target: Position, extend: boolean): void {
    this.host.setSelection(extend ? { anchor: this.host.selection().anchor, head: target } : collapsedSelection(target), true);
  }

  /** An arrow with Cmd (line and text ends), or Alt or Ctrl (words); Shift extends. */
  modifiedArrow(key: ArrowKey, cmd: boolean, _alt: boolean, _ctrl: boolean, shift: boolean): void {
    const host = this.host;
    const vimNormal = host.vimEnabled() && host.vim.getMode() === 'normal';
    const target = modifiedArrowTarget(host.buffer, host.buffer.clampPosition(host.selection().head), key, cmd, vimNormal);
    host.setSelection(shift ? { anchor: host.selection().anchor, head: target } : collapsedSelection(target), true);
  }

  toggleInlineWrap(marker: string): void {
    if (marker === '') return;
    const { from, to } = selectionRange(this.host.selection());
    const change = toggleMarker(from, this.host.buffer.getRangeText({ from, to }), marker);
    this.host.applyChange(from, to, change.text, change.selection);
  }

  insertMarkdownLink(): void {
    const { from, to } = selectionRange(this.host.selection());
    const change = linkMarkup(from, this.host.buffer.getRangeText({ from, to }));
    this.host.applyChange(from, to, change.text, change.selection);
  }
}
