import { bench, describe } from 'vitest';
import { Editor } from './editor';
import { keyEvent } from './editor-driver';

// Vim keys on a 10,000-line note, without a view: what one normal-mode
// motion, and "dd" and "p", cost per key. Each run presses one key (or one
// command), alternating with its opposite so that the caret and the text
// stay where they were.

const KINDS = ['# Heading', '- item with **bold** text', '1. numbered [link](https://x.org)', '> quote line', '- [ ] task #tag', 'Plain paragraph with `code` and [[Wiki]].', ''];

function note(lines: number): string {
  const out: string[] = [];
  for (let i = 0; i < lines; i++) out.push(KINDS[i % KINDS.length]);
  return out.join('\n');
}

const TEXT = note(10_000);
const MIDDLE = { line: 5_001, col: 4 };

function vimEditor(): Editor {
  const clock = { now: 0 };
  const editor = new Editor({ initialText: TEXT, keyPlatform: 'other', now: () => (clock.now += 60), onLocalOp: () => {}, onChange: () => {} });
  editor.setText(TEXT, MIDDLE);
  return editor;
}

function press(editor: Editor, keys: string): void {
  for (const key of keys) editor.handleKeyDown(keyEvent(key));
}

/** A bench that presses `there` and `back` in turn, one per run, after `setup`. */
function alternating(name: string, there: string, back: string, setup = (_editor: Editor): void => {}): void {
  const editor = vimEditor();
  setup(editor);
  let out = false;
  bench(name, () => {
    press(editor, out ? back : there);
    out = !out;
  });
}

describe('vim on a 10,000-line note', () => {
  alternating('j / k', 'j', 'k');
  alternating('w / b', 'w', 'b');
  alternating('e / b', 'e', 'b');
  alternating('$ / 0', '$', '0');
  alternating('} / {', '}', '{');
  alternating('G / gg (from the middle to the ends)', 'G', 'gg');
  alternating('fk / Fk', 'fk', 'Fk');
  alternating('n / N (search "Wiki")', 'n', 'N', (editor) => {
    press(editor, '/Wiki');
    editor.handleKeyDown(keyEvent('Enter'));
  });
  alternating('dd / p (delete a line, put it back)', 'dd', 'p');
  alternating('x / u', 'x', 'u');
});
