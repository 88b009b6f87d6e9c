// Drives an Editor the way the view would, for tests and benchmarks that run
// without a drawn view: keys by name ("Shift+Tab", "Ctrl+Z"), typed text,
// and texts written with their caret (see caret-notation).

import { formatCaret, parseCaret } from './model/caret-notation';
import type { CaretMarks } from './model/caret-notation';
import { Editor } from './editor';
import type { EditorOptions } from './editor';
import type { EditorKeyEvent } from './commands/keys';
import { isCollapsed } from './model/position';

/** A key event from a name such as "Enter", "Shift+Tab" or "Ctrl+Shift+X". */
export function keyEvent(name: string): EditorKeyEvent & { defaultPrevented: boolean } {
  const parts = name.split('+');
  let key = parts[parts.length - 1];
  if (key === '' && name.endsWith('+')) key = '+';
  const mods = new Set(parts.slice(0, -1));
  if (mods.has('Shift') && key.length === 1) key = key.toUpperCase();
  const event = {
    key,
    ctrlKey: mods.has('Ctrl'),
    metaKey: mods.has('Meta') || mods.has('Cmd'),
    altKey: mods.has('Alt'),
    shiftKey: mods.has('Shift'),
    defaultPrevented: false,
    preventDefault(): void {
      event.defaultPrevented = true;
    },
  };
  return event;
}

/**
 * Plays a list of inputs: a string starting with '"' is typed text (the
 * rest of the string), anything else a key name. Keys the editor does not
 * handle are dropped, except single characters, which arrive as text the
 * way the browser would deliver them.
 */
export function play(editor: Editor, inputs: readonly string[]): void {
  for (const input of inputs) {
    if (input.startsWith('"')) {
      editor.handleTextInput(input.slice(1));
      continue;
    }
    const handled = editor.handleKeyDown(keyEvent(input));
    const e = keyEvent(input);
    if (!handled && e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) editor.handleTextInput(e.key);
  }
}

/** An editor with vim keys off holding `marked` (text with caret marks). */
export function editorWith(marked: string, options: EditorOptions = {}, marks?: CaretMarks): Editor {
  const { text, selection } = parseCaret(marked, marks);
  const editor = new Editor({ keyPlatform: 'other', requestFrame: () => 0, ...options, initialText: text });
  editor.setVimEnabled(false);
  editor.setText(text, selection.head);
  if (!isCollapsed(selection)) editor.selectTouchRange(selection);
  editor.setFocused(true);
  return editor;
}

/** The editor's text with its selection written in. */
export function shown(editor: Editor, marks?: CaretMarks): string {
  return formatCaret(editor.getText(), editor.getSelection(), marks);
}
