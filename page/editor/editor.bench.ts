import { bench, describe } from 'vitest';
import type { TextOperation } from '../sync/operation';
import { Editor } from './editor';

// The controller and the line model on a 10,000-line note, without a view:
// what one keystroke, one Enter and one collaborator's keystroke cost.

const KINDS = ['# Heading', '- item with **bold** text', '1. numbered [link](https://x.org)', '> quote line', '- [ ] task #tag', 'Plain paragraph with `code` and [[Wiki]].', ''];

function note(lines: number): string {
  const out: string[] = [];
  for (let i = 0; i < lines; i++) {
    if (i % 500 === 100) out.push('```js', 'const x = 1;', '```');
    else if (i % 700 === 300) out.push('| a | b |', '| --- | --- |', '| 1 | 2 |');
    else out.push(KINDS[i % KINDS.length]);
  }
  return out.slice(0, lines).join('\n');
}

function editorOn(text: string, clock: { now: number }): Editor {
  const editor = new Editor({
    initialText: text,
    keyPlatform: 'other',
    now: () => clock.now,
    onLocalOp: () => {},
    onChange: () => {},
  });
  editor.setVimEnabled(false);
  return editor;
}

const TEXT = note(10_000);
const MIDDLE = { line: 5_001, col: 4 };

describe('10,000-line note', () => {
  const typingClock = { now: 0 };
  const typing = editorOn(TEXT, typingClock);
  typing.setText(TEXT, MIDDLE);
  bench('type one character in the middle', () => {
    typingClock.now += 60;
    typing.handleTextInput('a');
  });

  const enterClock = { now: 0 };
  const enter = editorOn(TEXT, enterClock);
  enter.setText(TEXT, MIDDLE);
  bench('Enter in the middle (list continuation), then Backspace', () => {
    enterClock.now += 60;
    enter.handleSmartEnter();
    enter.handleBackspace(false, false);
  });

  const remoteClock = { now: 0 };
  const remote = editorOn(TEXT, remoteClock);
  remote.setText(TEXT, MIDDLE);
  // Alternately inserts and deletes one character, so the note keeps its size.
  const remoteKeystroke = (editor: Editor): (() => void) => {
    const offset = editor.buffer.positionToOffset({ line: 5_000, col: 3 });
    let inserted = false;
    return () => {
      const length = editor.getSnapshot().stats.characters;
      const op: TextOperation = inserted ? [offset, { d: 1 }, length - offset - 1] : [offset, 'x', length - offset];
      inserted = !inserted;
      editor.applyRemoteOp(op);
    };
  };
  bench('remote keystroke in the middle, empty history', remoteKeystroke(remote));

  const busyClock = { now: 0 };
  const busy = editorOn(TEXT, busyClock);
  busy.setText(TEXT, MIDDLE);
  // 500 separate undo records at places before and after the remote edit.
  for (let i = 0; i < 500; i++) {
    busyClock.now += 1_000;
    const line = i % 2 === 0 ? 2_000 + i : 8_000 + i;
    busy.applyChange({ line, col: 0 }, { line, col: 0 }, 'y');
  }
  bench('remote keystroke in the middle, 500 undo records to rebase', remoteKeystroke(busy));
});

