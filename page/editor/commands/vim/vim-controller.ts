// The vim key interpreter. It reads the text for motions, text objects and
// search, and makes every change and cursor move through the host, so its
// edits take the editor's one change path.
//
// Invariants:
// - In normal mode the selection is collapsed on a character (column 0 on
//   an empty line) after every key the interpreter handles.
// - Everything typed during one stay in insert mode, with the change that
//   began it, is one undo step: the group opens before that change's edit
//   and closes when insert mode is left.
// - A snapshot goes to the host after every handled key and mode change.

import { nextCodePointBoundary } from '../../model/code-point';
import { collapsedSelection, comparePositions, isCollapsed, orderedRange, positionsEqual } from '../../model/position';
import type { Position, Range } from '../../model/position';
import type { VimEngine, VimHost, VimMode, VimSnapshot } from '../vim-port';
import { overtypeChar, replaceChar } from './edit-commands';
import { findMotion, lineMotion, MOTION_KEYS, motionFor, verticalMotion } from './motions';
import type { FindKind, LastFind, Motion } from './motions';
import { runNormalCommand } from './normal-commands';
import type { CommandHost } from './normal-commands';
import { operateOnLines, operateOnRange } from './operators';
import type { OperatorTarget } from './operators';
import type { Register } from './register';
import { KeyRecorder } from './repeat';
import { searchText } from './search';
import { textObjectRange } from './text-objects';
import { OPERATOR_OF_KEY, PendingCommand } from './vim-state';
import type { Operator } from './vim-state';
import { clampCol, firstNonBlank, lineBoundaryAfter } from './vim-text';
import type { VimText } from './vim-text';

/** Lines that Ctrl+D and Ctrl+U move. */
const HALF_PAGE = 12;

const LONE_MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'CapsLock']);

const VISUAL_OPERATORS: Readonly<Record<string, Operator>> = { d: 'delete', x: 'delete', c: 'change', y: 'yank', '>': 'indent', '<': 'outdent' };

/** A printable key: one code point (an emoji typed or pasted arrives as one). */
function isCharKey(key: string): boolean {
  return key.length === 1 || (key.length === 2 && key.codePointAt(0)! > 0xffff);
}

export class VimController implements VimEngine {
  private mode: VimMode = 'normal';
  private readonly pending = new PendingCommand();
  /** The column vertical moves keep, valid while the cursor stays at `desiredAt`. */
  private desiredCol: number | null = null;
  private desiredAt: Position | null = null;
  private register: Register | null = null;
  private lastFind: LastFind | null = null;
  private searchQuery = '';
  private lastSearch = '';
  private status = '';
  private readonly recorder = new KeyRecorder();
  private readonly target: OperatorTarget;
  private readonly commands: CommandHost;

  constructor(
    private readonly text: VimText,
    private readonly host: VimHost,
  ) {
    this.target = {
      text,
      host,
      setRegister: (register) => {
        this.register = register;
      },
      setStatus: (message) => {
        this.status = message;
      },
      beginChange: () => {
        if (this.mode !== 'insert') host.beginUndoGroup();
        this.mode = 'insert';
      },
    };
    this.commands = {
      target: this.target,
      register: () => this.register,
      head: () => this.head(),
      moveTo: (p) => this.moveTo(p),
      setMode: (mode) => this.setMode(mode),
      startVisual: (mode) => {
        this.mode = mode;
      },
      repeatLastChange: () => {
        this.recorder.replay((k) => this.handleKey(k, false, false, false));
      },
      openSearch: () => {
        this.searchQuery = '';
        this.setMode('search');
      },
      searchAgain: (forward, count) => {
        if (this.lastSearch !== '') this.runSearch(this.lastSearch, forward, count);
      },
    };
  }

  getMode(): VimMode {
    return this.mode;
  }

  getSnapshot(): VimSnapshot {
    return { mode: this.mode, pendingKeys: this.pending.keys(), searchQuery: this.searchQuery, statusMessage: this.status };
  }

  setMode(mode: VimMode): void {
    const previous = this.mode;
    if (previous === 'insert' && mode !== 'insert') this.host.endUndoGroup();
    if (previous !== 'insert' && mode === 'insert') this.host.beginUndoGroup();
    this.mode = mode;
    this.pending.clear();
    this.recorder.drop();
    if (mode === 'normal') {
      const head = this.head();
      const line = this.text.getLine(head.line);
      // Leaving insert mode steps back onto the character just typed.
      const col = previous === 'insert' && head.col > 0 ? clampCol(line, head.col - 1) : clampCol(line, head.col);
      this.moveTo({ line: head.line, col });
    }
    this.publish();
  }

  handleKey(key: string, ctrl: boolean, cmd: boolean, alt: boolean): boolean {
    if (cmd || alt) return false;
    if (key === 'Escape' || (ctrl && key === '[')) {
      this.escape();
      return true;
    }
    if (this.mode === 'insert') return false;
    if (this.mode === 'search') {
      this.searchKey(key);
      this.publish();
      return true;
    }
    if (this.mode === 'replace') {
      if (isCharKey(key)) overtypeChar(this.target, this.head(), key);
      this.publish();
      return true;
    }
    if (ctrl) return this.ctrlKey(key.toLowerCase());
    if (LONE_MODIFIERS.has(key)) return false;
    if (this.mode === 'visual' || this.mode === 'visual-line') {
      const handled = this.visualKey(key);
      if (handled) this.publish();
      return handled;
    }
    this.normalKey(key);
    this.settleNormal();
    this.publish();
    return true;
  }

  // ---------------------------------------------------------------- helpers

  private head(): Position {
    return this.host.getSelection().head;
  }

  private publish(): void {
    this.host.onModeChange(this.getSnapshot());
  }

  private moveTo(p: Position): void {
    const sel = this.host.getSelection();
    if (isCollapsed(sel) && positionsEqual(sel.head, p)) return;
    this.host.setSelection(collapsedSelection(p));
  }

  /** Keeps normal mode's caret collapsed on a character, whatever undo or a put left. */
  private settleNormal(): void {
    if (this.mode !== 'normal') return;
    const head = this.head();
    const line = Math.min(head.line, this.text.lineCount - 1);
    this.moveTo({ line, col: clampCol(this.text.getLine(line), head.col) });
  }

  private escape(): void {
    if (this.mode === 'search') {
      this.searchQuery = '';
      this.setMode('normal');
    } else if (this.mode === 'normal') {
      this.pending.clear();
      this.recorder.drop();
      this.status = '';
      this.publish();
    } else {
      this.setMode('normal');
    }
  }

  /** The remembered column, dropped once the cursor was moved by anything but a motion of ours. */
  private currentDesiredCol(head: Position): number | null {
    return this.desiredAt && positionsEqual(this.desiredAt, head) ? this.desiredCol : null;
  }

  // ------------------------------------------------------------ other modes

  private searchKey(key: string): void {
    if (key === 'Enter') {
      const query = this.searchQuery;
      this.lastSearch = query;
      this.setMode('normal');
      this.runSearch(query, true, 1);
      if (this.status === '') this.status = `/${query}`;
    } else if (key === 'Backspace') {
      if (this.searchQuery === '') this.setMode('normal');
      else this.searchQuery = Array.from(this.searchQuery).slice(0, -1).join('');
    } else if (isCharKey(key)) {
      this.searchQuery += key;
    }
  }

  /** Moves to the `count`th match; sets "Pattern not found" when there is none. */
  private runSearch(query: string, forward: boolean, count: number): void {
    let at = this.head();
    for (let i = 0; i < count; i++) {
      const found = searchText(this.text, at, query, forward);
      if (!found) {
        this.status = `Pattern not found: ${query}`;
        return;
      }
      at = found;
    }
    this.moveTo(at);
  }

  private ctrlKey(key: string): boolean {
    const normal = this.mode === 'normal';
    let handled = true;
    if (key === 'r' && normal) {
      if (this.host.redo()) this.status = '';
    } else if (key === 'd' || key === 'u') {
      const head = this.head();
      const line = Math.max(0, Math.min(head.line + (key === 'd' ? HALF_PAGE : -HALF_PAGE), this.text.lineCount - 1));
      this.host.setSelection(collapsedSelection({ line, col: firstNonBlank(this.text.getLine(line)) }));
    } else if ((key === 'o' || key === 'i') && normal) {
      handled = this.host.jumpHistory(key === 'o' ? 'back' : 'forward');
    } else {
      handled = false;
    }
    if (!handled) return false;
    this.pending.clear();
    this.recorder.drop();
    this.settleNormal();
    this.publish();
    return true;
  }

  // ------------------------------------------------------------ visual modes

  private visualKey(key: string): boolean {
    const mode = this.mode;
    if (key === 'v' || key === 'V') {
      const wanted = key === 'v' ? 'visual' : 'visual-line';
      if (mode === wanted) this.setMode('normal');
      else this.mode = wanted;
      return true;
    }
    const op = this.pending.prefix === '' ? VISUAL_OPERATORS[key] : undefined;
    if (op) {
      const { anchor, head } = this.host.getSelection();
      const { from, to } = orderedRange(anchor, head);
      const linewise = mode === 'visual-line';
      const range: Range = linewise
        ? { from: { line: from.line, col: 0 }, to: lineBoundaryAfter(this.text, to.line) }
        : { from, to: { line: to.line, col: nextCodePointBoundary(this.text.getLine(to.line), to.col) } };
      this.mode = 'normal';
      operateOnRange(this.target, op, range, linewise);
      this.settleNormal();
      return true;
    }
    let motion = this.prefixedMotion(key);
    if (motion === undefined && MOTION_KEYS.has(key)) motion = this.motion(key, 1, false, null);
    if (motion === undefined) return false;
    if (motion) {
      const { anchor } = this.host.getSelection();
      this.remember(motion);
      this.host.setSelection({ anchor, head: motion.target });
    }
    return true;
  }

  /**
   * In the visual modes "g", "f", "F", "t" and "T" wait for their second
   * key as in normal mode. Undefined when `key` is no part of such a motion.
   */
  private prefixedMotion(key: string): Motion | null | undefined {
    const prefix = this.pending.prefix;
    if (prefix === '') {
      if (key === 'g' || key === 'f' || key === 'F' || key === 't' || key === 'T') {
        this.pending.prefix = key;
        return null;
      }
      return undefined;
    }
    this.pending.prefix = '';
    if (prefix === 'g') return this.gMotion(key, 1) ?? null;
    return isCharKey(key) ? this.findMotionFor(prefix as FindKind, key, 1) : null;
  }

  // ------------------------------------------------------------- normal mode

  private normalKey(key: string): void {
    this.status = '';
    this.recorder.record(key);
    const p = this.pending;
    const count = p.countValue;

    if (p.prefix === 'r') {
      p.clear();
      if (!isCharKey(key)) return this.recorder.drop();
      replaceChar(this.target, this.head(), key);
      return this.recorder.commit();
    }
    if (p.prefix === 'f' || p.prefix === 'F' || p.prefix === 't' || p.prefix === 'T') {
      const kind = p.prefix;
      p.prefix = '';
      return this.applyMotion(isCharKey(key) ? this.findMotionFor(kind, key, count) : null);
    }
    if (p.operator && (p.prefix === 'i' || p.prefix === 'a')) {
      const object = textObjectRange(this.text, this.head(), p.prefix === 'i', key);
      const op = p.operator;
      p.clear();
      if (!object) return this.recorder.drop();
      this.recorder.commit();
      return operateOnRange(this.target, op, object.range, object.linewise);
    }
    if (p.prefix === 'g') {
      p.prefix = '';
      const motion = this.gMotion(key, count);
      if (motion !== undefined) return this.applyMotion(motion);
      if ((key === 'd' || key === 'f') && !p.operator) {
        p.clear();
        this.recorder.drop();
        this.host.openLinkAtCursor();
      }
      return;
    }
    if (/^[1-9]$/.test(key) || (key === '0' && p.count !== '')) {
      p.count += key;
      return;
    }
    const op = OPERATOR_OF_KEY[key];
    if (op && p.operator === op) {
      p.clear();
      this.recorder.commit();
      return operateOnLines(this.target, op, this.head().line, count);
    }
    if (p.operator && (key === 'i' || key === 'a')) {
      p.prefix = key;
      return;
    }
    if (op && !p.operator) {
      p.startOperator(op);
      return;
    }
    if (key === 'g' || key === 'f' || key === 'F' || key === 't' || key === 'T' || (key === 'r' && !p.operator)) {
      p.prefix = key;
      return;
    }
    if (MOTION_KEYS.has(key)) return this.applyMotion(this.motion(key, count, p.countGiven, p.operator));
    if (p.operator) {
      p.clear();
      return this.recorder.drop();
    }
    p.clear();
    if (runNormalCommand(this.commands, key, count)) this.recorder.commit();
    else this.recorder.drop();
  }

  /** "gg", "gj" and "gk"; undefined for any other key after "g". */
  private gMotion(key: string, count: number): Motion | null | undefined {
    const head = this.head();
    if (key === 'g') return lineMotion(this.text, count - 1);
    if (key === 'j' || key === 'k') return verticalMotion(this.text, head, key === 'j' ? count : -count, this.currentDesiredCol(head));
    return undefined;
  }

  private findMotionFor(kind: FindKind, char: string, count: number): Motion | null {
    this.lastFind = { kind, char };
    const head = this.head();
    return findMotion(this.text.getLine(head.line), head, kind, char, count);
  }

  private motion(key: string, count: number, countGiven: boolean, operator: Operator | null): Motion | null {
    const head = this.head();
    return motionFor(key, {
      text: this.text,
      head,
      count,
      countGiven,
      operator,
      desiredCol: this.currentDesiredCol(head),
      lastFind: this.lastFind,
    });
  }

  private remember(motion: Motion): void {
    this.desiredCol = motion.desiredCol;
    this.desiredAt = motion.target;
  }

  /**
   * Moves the cursor to the motion's target, or with an operator waiting
   * applies it to the range from the cursor to the target. A motion that
   * found nothing cancels the command.
   */
  private applyMotion(motion: Motion | null): void {
    const p = this.pending;
    const op = p.operator;
    p.clear();
    if (!motion) return this.recorder.drop();
    if (!op) {
      this.recorder.drop();
      this.remember(motion);
      return this.moveTo(motion.target);
    }
    this.recorder.commit();
    const head = this.head();
    const { from, to } = orderedRange(head, motion.target);
    let range: Range = { from, to };
    if (motion.kind === 'linewise') {
      range = { from: { line: from.line, col: 0 }, to: lineBoundaryAfter(this.text, to.line) };
    } else if (motion.kind === 'inclusive' && comparePositions(motion.target, head) >= 0) {
      range = { from, to: { line: to.line, col: nextCodePointBoundary(this.text.getLine(to.line), to.col) } };
    }
    operateOnRange(this.target, op, range, motion.kind === 'linewise');
  }
}
