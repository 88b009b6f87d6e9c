// Drives an Editor with vim keys on, for tests and benchmarks without a
// drawn view. Keys are written the way vim's documentation writes them:
// "d3w", "ciwnew<Esc>", "<C-r>", one character per key otherwise.

import { Editor } from './editor';
import type { EditorOptions } from './editor';
import { play } from './editor-driver';
import { parseCaret } from './model/caret-notation';
import type { CaretMarks } from './model/caret-notation';

const NAMED: Record<string, string> = {
  Esc: 'Escape',
  CR: 'Enter',
  BS: 'Backspace',
  Tab: 'Tab',
  Space: ' ',
  Left: 'ArrowLeft',
  Right: 'ArrowRight',
  Up: 'ArrowUp',
  Down: 'ArrowDown',
  Home: 'Home',
  End: 'End',
};

/** Key names of the editor driver for a key sequence such as "d2w" or "ix<Esc>"; "<C-r>" is Ctrl+R. */
export function vimKeys(sequence: string): string[] {
  const out: string[] = [];
  const chars = Array.from(sequence);
  for (let i = 0; i < chars.length; i++) {
    const close = chars[i] === '<' ? chars.indexOf('>', i + 1) : -1;
    const name = close > i + 1 ? chars.slice(i + 1, close).join('') : '';
    if (name && (NAMED[name] || name.startsWith('C-'))) {
      out.push(NAMED[name] ?? `Ctrl+${name.slice(2)}`);
      i = close;
    } else {
      // The driver reads an input starting with '"' as typed text: that is how '"' itself arrives.
      out.push(chars[i] === '"' ? '""' : chars[i]);
    }
  }
  return out;
}

/** An editor in vim normal mode on `marked` (text with caret marks), focused. */
export function vimEditorWith(marked: string, options: EditorOptions = {}, marks?: CaretMarks): Editor {
  const { text, selection } = parseCaret(marked, marks);
  const editor = new Editor({ keyPlatform: 'other', requestFrame: () => 0, now: () => 0, ...options, initialText: text });
  editor.setText(text, selection.head);
  editor.setFocused(true);
  return editor;
}

/** Plays a vim key sequence. */
export function playVim(editor: Editor, sequence: string): void {
  play(editor, vimKeys(sequence));
}
