// The commands of normal mode that are neither motions nor operators, run
// with their count once the key dispatch has ruled out everything else.

import { nextCodePointBoundary } from '../../model/code-point';
import type { Position } from '../../model/position';
import type { VimMode } from '../vim-port';
import {
  deleteChars,
  deleteCharsBefore,
  deleteToLineEnd,
  joinLines,
  openLine,
  put,
  substituteChars,
} from './edit-commands';
import type { EditTarget } from './edit-commands';
import { operateOnLines } from './operators';
import type { Register } from './register';
import { firstNonBlank } from './vim-text';

/** What the commands need of the interpreter besides the edit target. */
export interface CommandHost {
  readonly target: EditTarget;
  register(): Register | null;
  head(): Position;
  moveTo(p: Position): void;
  setMode(mode: VimMode): void;
  /** Enters a visual mode without touching the undo group or the selection. */
  startVisual(mode: 'visual' | 'visual-line'): void;
  /** Replays the last change's keys. */
  repeatLastChange(): void;
  openSearch(): void;
  searchAgain(forward: boolean, count: number): void;
}

/** Runs `key`; true when it is a change that "." repeats. */
export function runNormalCommand(c: CommandHost, key: string, count: number): boolean {
  const t = c.target;
  const { text, host } = t;
  const head = c.head();
  const line = text.getLine(head.line);
  switch (key) {
    case 'i':
      c.setMode('insert');
      return false;
    case 'I':
      c.moveTo({ line: head.line, col: firstNonBlank(line) });
      c.setMode('insert');
      return false;
    case 'a':
      c.moveTo({ line: head.line, col: line === '' ? 0 : nextCodePointBoundary(line, head.col) });
      c.setMode('insert');
      return false;
    case 'A':
      c.moveTo({ line: head.line, col: line.length });
      c.setMode('insert');
      return false;
    case 'o':
    case 'O':
      openLine(t, head.line, key === 'o');
      return false;
    case 'v':
      c.startVisual('visual');
      c.moveTo(head);
      return false;
    case 'V':
      c.startVisual('visual-line');
      host.setSelection({ anchor: { line: head.line, col: 0 }, head: { line: head.line, col: line.length } });
      return false;
    case 'R':
      c.setMode('replace');
      return false;
    case 'x':
      deleteChars(t, head, count);
      return true;
    case 'X':
      deleteCharsBefore(t, head, count);
      return true;
    case 's':
      substituteChars(t, head, count);
      return false;
    case 'D':
    case 'C':
      deleteToLineEnd(t, head, key === 'C');
      return true;
    case 'Y':
      operateOnLines(t, 'yank', head.line, count);
      return false;
    case 'J':
      joinLines(t, head.line, Math.max(1, count - 1));
      return true;
    case 'p':
    case 'P':
      put(t, head, c.register(), key === 'P', count);
      return true;
    case 'u':
      for (let i = 0; i < count && host.undo(); i++);
      return false;
    case '.':
      c.repeatLastChange();
      return false;
    case '/':
      c.openSearch();
      return false;
    case 'n':
    case 'N':
      c.searchAgain(key === 'n', count);
      return false;
    case ' ':
    case 'Enter':
      if (!host.toggleTaskAtLine(head.line) && key === 'Enter' && head.line + 1 < text.lineCount) {
        c.moveTo({ line: head.line + 1, col: firstNonBlank(text.getLine(head.line + 1)) });
      }
      return false;
    case 'Tab':
      // Ctrl+I is the italic shortcut before it reaches vim; Tab is the
      // same key on a terminal, so it carries the forward jump.
      host.jumpHistory('forward');
      return false;
    default:
      return false;
  }
}
