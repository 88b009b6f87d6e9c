import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { applyOperation } from '../sync/operation';
import type { TextOperation } from '../sync/operation';
import { editorWith, play } from './editor-driver';
import type { Editor } from './editor';
import { LineModel } from './model/line-model';
import { TextBuffer } from './model/text-buffer';
import { playVim, vimEditorWith } from './vim-driver';

// Seeded random sessions: after every local change, undo, redo and remote
// operation the reported operations turn the old text into the new one, the
// statistics and the line model describe the text, and no half of a
// surrogate pair is left behind.

const START_TEXTS = [
  '',
  '# Title\n\n- [ ] task\n- item\n1. one\n> quote',
  '```\n- x\n1. y\n```\npara 😀 text',
  '| a | b |\n| --- | --- |\n| c | d |\n\nafter',
  '👍🏽 x\n\n> > a\n- [x] done\n  - nested',
];

const TYPED = ['a', 'b', ' ', '-', '[', ']', 'x', '#', '>', '|', '`', '1', '.', '😀', 'é', '/', '*', '\n'];
const KEYS = [
  'Enter',
  'Shift+Enter',
  'Tab',
  'Shift+Tab',
  'Backspace',
  'Delete',
  'ArrowLeft',
  'ArrowRight',
  'ArrowUp',
  'ArrowDown',
  'Home',
  'End',
  'Shift+ArrowLeft',
  'Shift+ArrowRight',
  'Shift+ArrowDown',
  'Ctrl+Backspace',
  'Meta+Backspace',
  'Alt+ArrowLeft',
  'Ctrl+ArrowRight',
  'Shift+Meta+ArrowUp',
  'Ctrl+B',
  'Ctrl+Shift+X',
  'Ctrl+Z',
  'Ctrl+Shift+Z',
  'Ctrl+Y',
  'Ctrl+A',
  'Escape',
  'ArrowDown',
];

type Action =
  | { kind: 'type'; text: string }
  | { kind: 'key'; key: string }
  | { kind: 'paste'; text: string }
  | { kind: 'undo' }
  | { kind: 'redo' }
  | { kind: 'task'; line: number }
  | { kind: 'remote'; at: number; remove: number; insert: string; second?: { at: number; remove: number; insert: string } }
  | { kind: 'wait'; ms: number };

const action: fc.Arbitrary<Action> = fc.oneof(
  { weight: 6, arbitrary: fc.array(fc.constantFrom(...TYPED), { minLength: 1, maxLength: 4 }).map((t) => ({ kind: 'type' as const, text: t.join('') })) },
  { weight: 6, arbitrary: fc.constantFrom(...KEYS).map((key) => ({ kind: 'key' as const, key })) },
  { weight: 1, arbitrary: fc.constantFrom('x\r\ny', 'https://e.org', '- a\n- b', '😀').map((text) => ({ kind: 'paste' as const, text })) },
  { weight: 2, arbitrary: fc.constant({ kind: 'undo' as const }) },
  { weight: 1, arbitrary: fc.constant({ kind: 'redo' as const }) },
  { weight: 1, arbitrary: fc.nat(8).map((line) => ({ kind: 'task' as const, line })) },
  {
    weight: 3,
    arbitrary: fc.record({
      kind: fc.constant('remote' as const),
      at: fc.double({ min: 0, max: 1, noNaN: true }),
      remove: fc.nat(3),
      insert: fc.constantFrom('', 'R', '🎉', '\n', '- r\n', 'q😀'),
      second: fc.option(
        fc.record({ at: fc.double({ min: 0, max: 1, noNaN: true }), remove: fc.nat(2), insert: fc.constantFrom('', 'S', '\n😀') }),
        { nil: undefined },
      ),
    }),
  },
  { weight: 1, arbitrary: fc.constantFrom(100, 500).map((ms) => ({ kind: 'wait' as const, ms })) },
);

const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

/**
 * A collaborator's operation at code-point boundaries of `text`: one edit,
 * or two in one operation when `second` is given (placed after the first).
 */
function remoteOperation(
  text: string,
  a: { at: number; remove: number; insert: string; second?: { at: number; remove: number; insert: string } },
): TextOperation {
  const points = Array.from(text);
  const units = (from: number, to: number): number => points.slice(from, to).join('').length;
  const i = Math.floor(a.at * points.length);
  const iEnd = Math.min(points.length, i + a.remove);
  const op: TextOperation = [];
  const push = (c: TextOperation[number]): void => {
    if (typeof c === 'number' ? c > 0 : typeof c === 'string' ? c.length > 0 : c.d > 0) op.push(c);
  };
  push(units(0, i));
  push(a.insert);
  push({ d: units(i, iEnd) });
  let rest = iEnd;
  if (a.second) {
    const j = iEnd + Math.floor(a.second.at * (points.length - iEnd));
    const jEnd = Math.min(points.length, j + a.second.remove);
    push(units(iEnd, j));
    push(a.second.insert);
    push({ d: units(j, jEnd) });
    rest = jEnd;
  }
  push(units(rest, points.length));
  return op;
}

function wordCount(text: string): number {
  return text.split(/[ \t\r\n]+/).filter(Boolean).length;
}

function checkDescribes(editor: Editor): void {
  const text = editor.getText();
  const { stats, selection } = editor.getSnapshot();
  expect(stats.characters).toBe(text.length);
  expect(stats.words).toBe(wordCount(text));
  expect(stats.lines).toBe(text.split('\n').length);
  expect(LONE_SURROGATE.test(text), JSON.stringify(text)).toBe(false);
  const fresh = new LineModel(new TextBuffer(text));
  expect(editor.lineModel.lineCount).toBe(fresh.lineCount);
  for (let i = 0; i < fresh.lineCount; i++) expect(editor.lineModel.getLine(i)).toEqual(fresh.getLine(i));
  expect(editor.lineModel.getTables()).toEqual(fresh.getTables());
  for (const p of [selection.anchor, selection.head]) {
    expect(p.line).toBeLessThan(fresh.lineCount);
    expect(p.col).toBeLessThanOrEqual(text.split('\n')[p.line].length);
  }
}

describe('editor invariants under random sessions', () => {
  it('reports operations that reproduce every change, and keeps statistics and lines exact', () => {
    fc.assert(
      fc.property(fc.constantFrom(...START_TEXTS), fc.boolean(), fc.array(action, { maxLength: 60 }), (start, vimOn, actions) => {
        let clock = 1_000;
        const ops: TextOperation[] = [];
        const editor = editorWith(`${start}|`, { now: () => clock, onLocalOp: (op) => ops.push(op) });
        if (vimOn) {
          editor.setVimEnabled(true);
          editor.setVimMode('insert');
        }
        for (const a of actions) {
          const before = editor.getText();
          ops.length = 0;
          let expected = before;
          switch (a.kind) {
            case 'type':
              editor.handleTextInput(a.text);
              break;
            case 'key':
              play(editor, [a.key]);
              if (vimOn && editor.getVimMode() !== 'insert') editor.setVimMode('insert');
              break;
            case 'paste':
              editor.handlePaste(a.text);
              break;
            case 'undo':
              editor.undo();
              break;
            case 'redo':
              editor.redo();
              break;
            case 'task':
              editor.toggleTaskAtLine(a.line);
              break;
            case 'remote': {
              const op = remoteOperation(before, a);
              editor.applyRemoteOp(op);
              expected = applyOperation(before, op);
              break;
            }
            case 'wait':
              clock += a.ms;
              break;
          }
          clock += 37;
          for (const op of ops) expected = applyOperation(expected, op);
          expect(editor.getText()).toBe(expected);
          checkDescribes(editor);
        }
      }),
      { seed: 20261217, numRuns: 300, verbose: 1 },
    );
  });

  it('never lets an undo remove or duplicate a collaborator’s text', () => {
    fc.assert(
      fc.property(fc.constantFrom(...START_TEXTS), fc.boolean(), fc.array(action, { maxLength: 50 }), (start, vimOn, actions) => {
        let clock = 1_000;
        let serial = 0;
        const editor = editorWith(`${start}|`, { now: () => clock });
        if (vimOn) {
          // One long stay in insert mode: everything typed is one open undo group.
          editor.setVimEnabled(true);
          editor.setVimMode('insert');
        }
        const markers = (text: string): string[] => text.match(/⟨\d+⟩/g) ?? [];
        for (const a of actions) {
          const before = editor.getText();
          if (a.kind === 'remote') {
            // Collaborators only insert uniquely marked text here.
            const op = remoteOperation(before, { at: a.at, remove: 0, insert: `⟨${++serial}⟩` });
            editor.applyRemoteOp(op);
          } else if (a.kind === 'type') {
            editor.handleTextInput(a.text);
          } else if (a.kind === 'key') {
            play(editor, [a.key]);
            if (vimOn && editor.getVimMode() !== 'insert') editor.setVimMode('insert');
          } else if (a.kind === 'undo') {
            editor.undo();
            const after = markers(editor.getText());
            for (const m of markers(before)) expect(after).toContain(m);
          } else if (a.kind === 'wait') {
            clock += a.ms;
          }
          clock += 37;
          const now = markers(editor.getText());
          expect(new Set(now).size).toBe(now.length);
        }
        // Undoing everything that is left still keeps every marker present.
        for (;;) {
          const before = markers(editor.getText());
          if (!editor.undo()) break;
          const after = markers(editor.getText());
          for (const m of before) expect(after).toContain(m);
        }
      }),
      { seed: 7, numRuns: 300, verbose: 1 },
    );
  });
});

// Vim sessions: commands typed in normal and visual mode, with stays in
// insert mode, undo, redo and collaborators' edits in between.
const VIM_COMMANDS = [
  'x', '3x', 'X', 'dd', '2dd', 'dw', 'd2w', 'cwab', 'ciwq', 'daw', 'di(', 'ci"', 'D', 'Cz', 'J', '3J', 'p', 'P', 'yyp', 'yiwP',
  '>>', '<<', '>j', 'dj', 'dk', 'cc', 'o- x', 'Oy', 'rz', 'r😀', 's😀', 'Rab', 'u', '<C-r>', '.', 'w', 'b', 'e', 'j', 'k', 'h',
  'l', '$', '0', '^', 'G', 'gg', '}', '{', 'f ', 't-', ';', 'dap', 'vjd', 'vlc', 'Vjd', 'Vj>', 'vey', '/a<CR>', 'n', 'N', 'ia😀',
  'A\n', 'ddu', 'dG', 'dgg', '<Space>', '<CR>', 'x.', 'dd.',
];

type VimAction = { kind: 'keys'; keys: string } | { kind: 'remote'; at: number; remove: number; insert: string };

const vimAction: fc.Arbitrary<VimAction> = fc.oneof(
  { weight: 8, arbitrary: fc.constantFrom(...VIM_COMMANDS).map((keys) => ({ kind: 'keys' as const, keys })) },
  {
    weight: 2,
    arbitrary: fc.record({
      kind: fc.constant('remote' as const),
      at: fc.double({ min: 0, max: 1, noNaN: true }),
      remove: fc.nat(3),
      insert: fc.constantFrom('', 'R', '🎉', '\n', '- r\n'),
    }),
  },
);

describe('editor invariants under random vim sessions', () => {
  it('reports operations that reproduce every vim edit, and keeps lines exact and the normal-mode caret on a character', () => {
    fc.assert(
      fc.property(fc.constantFrom(...START_TEXTS), fc.array(vimAction, { maxLength: 40 }), (start, actions) => {
        const ops: TextOperation[] = [];
        const editor = vimEditorWith(`|${start}`, { onLocalOp: (op) => ops.push(op) });
        for (const a of actions) {
          const before = editor.getText();
          ops.length = 0;
          let expected = before;
          if (a.kind === 'remote') {
            const op = remoteOperation(before, a);
            editor.applyRemoteOp(op);
            expected = applyOperation(before, op);
          } else {
            // Each command ends back in normal mode, as a user's would.
            playVim(editor, a.keys);
            playVim(editor, '<Esc>');
          }
          for (const op of ops) expected = applyOperation(expected, op);
          expect(editor.getText()).toBe(expected);
          checkDescribes(editor);
          if (a.kind === 'remote') continue;
          const { selection, vim } = editor.getSnapshot();
          expect(vim.mode).toBe('normal');
          expect(selection.anchor).toEqual(selection.head);
          const line = editor.buffer.getLine(selection.head.line);
          expect(selection.head.col).toBeLessThanOrEqual(Math.max(0, line.length - 1));
        }
      }),
      { seed: 20261218, numRuns: 300, verbose: 1 },
    );
  });
});
