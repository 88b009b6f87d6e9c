import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { collapsedSelection } from './position';
import type { Position, Selection } from './position';
import { TextBuffer } from './text-buffer';
import { COALESCE_WINDOW_MS, MAX_UNDO_RECORDS, UndoHistory } from './undo-history';

const seed = Number(process.env.FC_SEED ?? 20261217);
const at = (line: number, col: number): Position => ({ line, col });
const caret = (line: number, col: number): Selection => collapsedSelection(at(line, col));

/** A buffer and history with a hand-driven clock; `type` inserts at a position and records. */
function setup(text = '') {
  const clock = { now: 1_000_000 };
  const buffer = new TextBuffer(text);
  const history = new UndoHistory(() => clock.now);
  const type = (s: string, p: Position, key?: string) => {
    const r = buffer.apply({ range: { from: p, to: p }, text: s });
    history.record(r, collapsedSelection(p), collapsedSelection(r.inverseChanges[0].range.to), key);
    return r;
  };
  return { clock, buffer, history, type };
}

describe('UndoHistory', () => {
  it('coalesces two typed changes within the window, never three', () => {
    const { clock, buffer, history, type } = setup();
    type('a', at(0, 0), 'type');
    clock.now += 100;
    type('b', at(0, 1), 'type');
    clock.now += 100;
    type('c', at(0, 2), 'type');
    expect(history.undoStack).toHaveLength(2);
    clock.now += COALESCE_WINDOW_MS + 50;
    type('d', at(0, 3), 'type');
    clock.now += 100;
    type('e', at(0, 4), 'other');
    type('f', at(0, 5));
    expect(history.undoStack).toHaveLength(5);
    expect(history.undo(buffer)?.selection).toEqual(caret(0, 5));
    history.undo(buffer);
    history.undo(buffer);
    expect(buffer.getText()).toBe('abc');
    const r = history.undo(buffer);
    expect(buffer.getText()).toBe('ab');
    expect(r?.selection).toEqual(caret(0, 2));
    expect(history.undo(buffer)?.selection).toEqual(caret(0, 0));
    expect(buffer.getText()).toBe('');
    expect(history.undo(buffer)).toBeNull();
    expect(history.redo(buffer)?.selection).toEqual(caret(0, 2));
    expect(buffer.getText()).toBe('ab');
  });

  it('keeps at most the newest records', () => {
    const { buffer, history, type } = setup();
    for (let i = 0; i <= MAX_UNDO_RECORDS; i++) type('x', at(0, i));
    let undone = 0;
    while (history.undo(buffer)) undone++;
    expect(undone).toBe(MAX_UNDO_RECORDS);
    expect(buffer.getText()).toBe('x');
  });

  it('undoes an open group as one record; the later endGroup does nothing', () => {
    const { buffer, history, type } = setup('z');
    history.beginGroup(caret(0, 0));
    history.beginGroup(caret(0, 0));
    type('a', at(0, 0));
    type('b', at(0, 1));
    expect(history.undoStack).toHaveLength(0);
    const r = history.undo(buffer);
    expect(buffer.getText()).toBe('z');
    expect(r?.selection).toEqual(caret(0, 0));
    expect(history.groupDepth).toBe(0);
    history.endGroup();
    expect(history.undoStack).toHaveLength(0);
    expect(history.redoStack).toHaveLength(1);
    expect(history.redo(buffer)?.selection).toEqual(caret(0, 2));
    expect(buffer.getText()).toBe('abz');
  });

  it('replays grouped steps in order: inverses last first, forwards first first', () => {
    const { buffer, history } = setup();
    history.beginGroup(caret(0, 0));
    for (const [from, to, text] of [[at(0, 0), at(0, 0), 'abc'], [at(0, 0), at(0, 1), ''], [at(0, 2), at(0, 2), 'X\nY']] as const) {
      history.record(buffer.apply({ range: { from, to }, text }), caret(0, 0), caret(1, 1));
    }
    history.endGroup();
    expect(buffer.getText()).toBe('bcX\nY');
    const undo = history.undo(buffer);
    expect(buffer.getText()).toBe('');
    expect(undo?.result).toMatchObject({ changes: [], inverseChanges: [], dirtyFromLine: 0, dirtyToLine: 0, lineDelta: -1 });
    const redo = history.redo(buffer);
    expect(buffer.getText()).toBe('bcX\nY');
    expect(redo?.result).toMatchObject({ dirtyFromLine: 0, dirtyToLine: 1, lineDelta: 1, version: buffer.version });
    expect(redo?.selection).toEqual(caret(1, 1));
  });

  it('reports where a grouped replay changed lines, even when a later step moved them', () => {
    const { buffer, history } = setup('a\nb\nc\nd');
    history.beginGroup(caret(0, 0));
    history.record(buffer.apply({ range: { from: at(3, 0), to: at(3, 1) }, text: 'D' }), caret(0, 0), caret(0, 0));
    history.record(buffer.apply({ range: { from: at(0, 0), to: at(0, 0) }, text: '\n\n\n\n' }), caret(0, 0), caret(0, 0));
    history.endGroup();
    history.undo(buffer);
    const redo = history.redo(buffer);
    // The first step's line 3 is line 7 after the second step.
    expect(redo?.result).toMatchObject({ dirtyFromLine: 0, dirtyToLine: 7, lineDelta: 4 });
  });

  it('files a separate record while groups stay open', () => {
    const { buffer, history, type } = setup();
    history.beginGroup(caret(0, 0));
    history.beginGroup(caret(0, 0));
    type('u', at(0, 0));
    const agent = buffer.apply({ range: { from: at(0, 1), to: at(0, 1) }, text: 'AGENT' });
    history.recordSeparate(agent, caret(0, 1), caret(0, 6));
    expect(history.groupDepth).toBe(2);
    expect(history.activeGroup?.selectionBefore).toEqual(caret(0, 6));
    type('v', at(0, 6));
    history.endGroup();
    history.endGroup();
    expect(history.undoStack.map((r) => r.groupedSteps?.length ?? 1)).toEqual([1, 1, 1]);
    history.undo(buffer);
    expect(buffer.getText()).toBe('uAGENT');
    history.undo(buffer);
    expect(buffer.getText()).toBe('u');
  });

  it('clears both stacks and any open group; a new change clears redo', () => {
    const { buffer, history, type } = setup();
    type('a', at(0, 0));
    type('b', at(0, 1));
    history.undo(buffer);
    expect(history.canRedo()).toBe(true);
    type('c', at(0, 1));
    expect(history.canRedo()).toBe(false);
    history.beginGroup(caret(0, 0));
    history.clear();
    expect([history.canUndo(), history.canRedo(), history.groupDepth, history.activeGroup]).toEqual([false, false, 0, null]);
  });

  it('returns the exact earlier text and selection after random edit sequences', () => {
    const action = fc.oneof(
      fc.record({
        type: fc.constant('edit' as const),
        a: fc.nat(),
        b: fc.nat(),
        text: fc.array(fc.constantFrom('x', '😀', '\n', 'ab', ''), { maxLength: 3 }).map((p) => p.join('')),
        key: fc.constantFrom(undefined, 'type', 'delete'),
        wait: fc.constantFrom(0, 100, 300, 460, 1000),
      }),
      fc.constantFrom({ type: 'undo' as const }, { type: 'redo' as const }, { type: 'begin' as const }, { type: 'end' as const }),
    );
    fc.assert(
      fc.property(fc.array(action, { maxLength: 40 }), (actions) => {
        const { clock, buffer, history } = setup('start\ntext');
        let selection = caret(0, 0);
        const before: { text: string; selection: Selection }[] = [];
        const after: { text: string; selection: Selection }[] = [];
        let groupStart = { text: '', selection };
        for (const act of actions) {
          if (act.type === 'edit') {
            clock.now += act.wait;
            const size = buffer.getText().length + 1;
            const from = buffer.offsetToPosition(act.a % size);
            const to = buffer.offsetToPosition(act.b % size);
            const state = { text: buffer.getText(), selection };
            const r = buffer.apply({ range: { from, to }, text: act.text });
            const next = collapsedSelection(r.inverseChanges[0].range.to);
            const count = history.undoStack.length;
            history.record(r, selection, next, act.key);
            selection = next;
            if (history.groupDepth === 0) {
              if (history.undoStack.length > count) before[count] = state;
              after[history.undoStack.length - 1] = { text: buffer.getText(), selection };
            }
          } else if (act.type === 'begin') {
            if (history.groupDepth === 0) groupStart = { text: buffer.getText(), selection };
            history.beginGroup(selection);
          } else {
            // Undo closes an open group into a record first; closing it
            // here notes that record's states.
            const count = history.undoStack.length;
            if (act.type === 'end') history.endGroup();
            else if (act.type === 'undo') while (history.groupDepth > 0) history.endGroup();
            if (history.undoStack.length > count) {
              before[count] = groupStart;
              after[count] = { text: buffer.getText(), selection };
            }
          }
          if (act.type === 'undo') {
            const index = history.undoStack.length - 1;
            const r = history.undo(buffer);
            if (index < 0) expect(r).toBeNull();
            else {
              expect(buffer.getText()).toBe(before[index].text);
              expect(r?.selection).toEqual(before[index].selection);
              selection = before[index].selection;
            }
          } else if (act.type === 'redo') {
            const index = history.undoStack.length;
            const r = history.redo(buffer);
            if (r) {
              expect(buffer.getText()).toBe(after[index].text);
              expect(r.selection).toEqual(after[index].selection);
              selection = r.selection;
            }
          }
        }
        while (history.groupDepth > 0) history.endGroup();
        while (history.undo(buffer));
        expect(buffer.getText()).toBe('start\ntext');
      }),
      { seed, numRuns: 500 },
    );
  });
});
