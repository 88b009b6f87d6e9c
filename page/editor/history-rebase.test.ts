import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { applyOperation, composeOperations, operationFromEdit, transformOffset, transformOperations } from '../sync/operation';
import type { TextOperation } from '../sync/operation';
import { Editor } from './editor';
import { mapPositionThrough } from './model/position-map';
import type { Replacement } from './model/position-map';
import { TextBuffer } from './model/text-buffer';

// Undo after a collaborator's operation must undo exactly the local change,
// where it now stands. The reference is the operation layer itself: the
// inverse of each local edit, transformed against the remote operation,
// is what one undo must do to the text.

const POINTS = ['a', 'b', 'c', ' ', '\n', '😀', 'é'];

const text = fc.array(fc.constantFrom(...POINTS), { maxLength: 12 }).map((p) => p.join(''));
const edit = fc.record({
  at: fc.double({ min: 0, max: 1, noNaN: true }),
  remove: fc.nat(3),
  insert: fc.array(fc.constantFrom(...POINTS), { maxLength: 3 }).map((p) => p.join('')),
});
type EditSpec = { at: number; remove: number; insert: string };

/** An edit at code-point boundaries: offset, removed length, inserted text. */
function place(t: string, e: EditSpec): { offset: number; removed: number; insert: string } {
  const points = Array.from(t);
  const index = Math.floor(e.at * points.length);
  return {
    offset: points.slice(0, index).join('').length,
    removed: points.slice(index, index + e.remove).join('').length,
    insert: e.insert,
  };
}

interface Inverse {
  /** Puts back the text the local edit removed. */
  restore: TextOperation;
  /** Then removes the text it inserted. */
  remove: TextOperation;
  /** The local edit only removed text: undoing it only inserts. */
  point: boolean;
}

/** The span (or point) an operation of one retain, insert and delete changes. */
function spanOf(op: TextOperation): { from: number; to: number; inserts: boolean } {
  let r = 0;
  let at = -1;
  let inserts = false;
  for (const c of op) {
    if (typeof c === 'number') {
      if (at >= 0) break;
      r += c;
    } else if (typeof c === 'string') {
      inserts = true;
      at = r;
    } else {
      return { from: r, to: r + c.d, inserts };
    }
  }
  return { from: at >= 0 ? at : r, to: at >= 0 ? at : r, inserts };
}

/** Whether some run of inserts and deletes of `op` puts back exactly the text it removes. */
function putsBackText(text: string, op: TextOperation): boolean {
  let pos = 0;
  let removed = '';
  let inserted = '';
  let inRun = false;
  const endRun = (): boolean => {
    const same = inRun && removed === inserted;
    removed = '';
    inserted = '';
    inRun = false;
    return same;
  };
  for (const c of op) {
    if (typeof c === 'number') {
      if (endRun()) return true;
      pos += c;
    } else if (typeof c === 'string') {
      inserted += c;
      inRun = true;
    } else {
      removed += text.slice(pos, pos + c.d);
      pos += c.d;
      inRun = true;
    }
  }
  return endRun();
}

/** Whether remote operation `r` interferes with removing `from` … `to` (or inserting at a point). */
function interferes(r: TextOperation, from: number, to: number): boolean {
  let pos = 0;
  for (const c of r) {
    if (typeof c === 'number') {
      pos += c;
    } else if (typeof c === 'string') {
      if (from < pos && pos < to) return true;
    } else {
      if (from === to ? pos < from && from < pos + c.d : pos < to && pos + c.d > from) return true;
      pos += c.d;
    }
  }
  return false;
}

/**
 * The reference for one undo record moved through remote edit `r` (both on
 * the same text), by the operation layer's transform. At one position, text
 * an undo puts back precedes remote text when the undo only inserts; when
 * it also removes the local text, remote text typed at the start of that
 * text stays in front. Null when the remote edit interferes.
 */
function rebaseInverse(inv: Inverse, r: TextOperation): { inverse: Inverse; remote: TextOperation } | null {
  const insertedSpan = spanOf(inv.restore);
  if (inv.point) {
    if (interferes(r, insertedSpan.from, insertedSpan.from)) return null;
    const [restore, remote] = transformOperations(inv.restore, r);
    return { inverse: { ...inv, restore }, remote };
  }
  // The local text sits where `remove` removes it, less what `restore` put in front.
  const removal = spanOf(inv.remove);
  const localFrom = removal.from - restoreLength(inv.restore);
  if (interferes(r, localFrom, localFrom + (removal.to - removal.from))) return null;
  const [remoteAfterRestore, restore] = transformOperations(r, inv.restore);
  const [remove, remote] = transformOperations(inv.remove, remoteAfterRestore);
  return { inverse: { ...inv, restore, remove }, remote };
}

function restoreLength(op: TextOperation): number {
  return op.reduce<number>((n, c) => (typeof c === 'string' ? n + c.length : n), 0);
}

describe('undo after a remote operation', () => {
  it('undoes each local edit exactly where it now stands, or drops it when the remote change overlaps', () => {
    fc.assert(
      fc.property(text, fc.array(edit, { minLength: 1, maxLength: 4 }), fc.array(fc.tuple(edit, fc.option(edit, { nil: undefined })), { minLength: 1, maxLength: 3 }), (start, locals, remotes) => {
        let clock = 0;
        const editor = new Editor({ initialText: start, keyPlatform: 'other', now: () => (clock += 1_000) });
        editor.setVimEnabled(false);
        // Each local edit's inverse, as the operations that undo it: the
        // text it removed put back, then the text it inserted removed.
        const inverses: Inverse[] = [];
        for (const shape of locals) {
          const before = editor.getText();
          const e = place(before, shape);
          if (e.removed === 0 && e.insert === '') continue;
          const buffer = new TextBuffer(before);
          editor.applyChange(buffer.offsetToPosition(e.offset), buffer.offsetToPosition(e.offset + e.removed), e.insert);
          const removedText = before.slice(e.offset, e.offset + e.removed);
          const length = editor.getText().length;
          inverses.push({
            restore: operationFromEdit(length, e.offset, 0, removedText),
            remove: operationFromEdit(length + removedText.length, e.offset + removedText.length, e.insert.length, ''),
            point: e.insert.length === 0,
          });
        }
        // Each remote edit is placed in the text as it stands after the one before.
        let shown = editor.getText();
        for (const [shape, also] of remotes) {
          const e = place(shown, shape);
          let op = operationFromEdit(shown.length, e.offset, e.removed, e.insert);
          if (also) {
            // A second edit in the same operation, further on in the text.
            const tail = shown.slice(e.offset + e.removed);
            const f = place(tail, also);
            const at = e.offset + e.removed + f.offset;
            const second = operationFromEdit(shown.length + e.insert.length - e.removed, at + e.insert.length - e.removed, f.removed, f.insert);
            op = composeOperations(op, second);
          }
          // A change that puts back the very text it removes is left out by
          // the editor; the reference has no such rule.
          const putsBack = putsBackText(shown, op);
          editor.applyRemoteOp(op);
          shown = applyOperation(shown, op);
          expect(editor.getText()).toBe(shown);
          if (putsBack) return;
          // Carry the local inverses, newest first, through this remote edit.
          let r = op;
          for (let i = inverses.length - 1; i >= 0; i--) {
            const moved = rebaseInverse(inverses[i], r);
            if (!moved) {
              inverses.splice(0, i + 1);
              break;
            }
            inverses[i] = moved.inverse;
            r = moved.remote;
          }
        }
        const afterRemote = editor.getText();
        let expected = afterRemote;
        let undone = 0;
        while (inverses.length > 0) {
          const inv = inverses.pop() as Inverse;
          expected = applyOperation(applyOperation(expected, inv.restore), inv.remove);
          expect(editor.undo()).toBe(true);
          undone++;
          expect(editor.getText()).toBe(expected);
        }
        expect(editor.undo()).toBe(false);
        for (let i = 0; i < undone; i++) expect(editor.redo()).toBe(true);
        expect(editor.getText()).toBe(afterRemote);
      }),
      { seed: 424242, numRuns: 3000, verbose: 1 },
    );
  });

  it('keeps the caret behind text a collaborator inserts at it, and undo replays only local records', () => {
    const editor = new Editor({ initialText: '', keyPlatform: 'other', now: () => 0 });
    editor.setVimEnabled(false);
    editor.handleTextInput('ab');
    editor.applyRemoteOp([2, 'XY']);
    expect(editor.getText()).toBe('abXY');
    expect(editor.getSnapshot().selection.head).toEqual({ line: 0, col: 4 });
    expect(editor.undo()).toBe(true);
    expect(editor.getText()).toBe('XY');
    expect(editor.undo()).toBe(false);
  });

  it('clears the history when the whole text is replaced from outside', () => {
    const editor = new Editor({ initialText: 'one', keyPlatform: 'other' });
    editor.setVimEnabled(false);
    editor.applyChange({ line: 0, col: 3 }, { line: 0, col: 3 }, ' two');
    editor.replaceTextPreservingCursor('zero one two');
    expect(editor.undo()).toBe(false);
    expect(editor.getText()).toBe('zero one two');
  });
});

describe('moving positions without the text', () => {
  it('agrees with transformOffset', () => {
    fc.assert(
      fc.property(text, edit, fc.nat(40), (t, shape, at) => {
        const e = place(t, shape);
        const buffer = new TextBuffer(t);
        const r: Replacement = {
          from: buffer.offsetToPosition(e.offset),
          to: buffer.offsetToPosition(e.offset + e.removed),
          text: e.insert,
        };
        const offset = Math.min(at, t.length);
        const op = operationFromEdit(t.length, e.offset, e.removed, e.insert);
        const after = new TextBuffer(applyOperation(t, op));
        const moved = mapPositionThrough(buffer.offsetToPosition(offset), [r]);
        expect(after.positionToOffset(moved)).toBe(transformOffset(offset, op));
      }),
      { seed: 99, numRuns: 1000 },
    );
  });
});
