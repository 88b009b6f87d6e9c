// The undo and redo stacks. Records hold the exact edits that `apply`
// reported, so replaying an inverse restores the earlier text code unit for
// code unit; grouping and coalescing only decide how many records one press
// of undo replays.

import { copySelection } from './position';
import type { Selection } from './position';
import type { EditResult, TextBuffer, TextEdit } from './text-buffer';

/** At most this many records are kept for undo; the oldest are dropped. */
export const MAX_UNDO_RECORDS = 500;
/** Changes with the same key this close together become one record. */
export const COALESCE_WINDOW_MS = 450;

/** The `changes` of one EditResult and its `inverseChanges`. */
export interface UndoStep {
  forward: TextEdit[];
  inverse: TextEdit[];
}

export interface UndoRecord {
  forward: TextEdit[];
  inverse: TextEdit[];
  selectionBefore: Selection;
  selectionAfter: Selection;
  /** Wall-clock milliseconds of the newest change in the record. */
  timestamp: number;
  coalesceKey?: string;
  /** When present, replaces `forward`/`inverse` on replay. */
  groupedSteps?: UndoStep[];
}

export interface UndoGroup {
  steps: UndoStep[];
  selectionBefore: Selection;
  selectionAfter: Selection;
}

/** An undo or redo: what the replay did and the selection to restore. */
export interface ReplayResult {
  result: EditResult;
  selection: Selection;
}

export class UndoHistory {
  readonly undoStack: UndoRecord[] = [];
  readonly redoStack: UndoRecord[] = [];
  private depth = 0;
  private group: UndoGroup | null = null;

  /** `now` is the wall clock; tests pass their own. */
  constructor(private readonly now: () => number = Date.now) {}

  get groupDepth(): number {
    return this.depth;
  }

  /** The group being collected while `groupDepth` is above zero. */
  get activeGroup(): Readonly<UndoGroup> | null {
    return this.group;
  }

  canUndo(): boolean {
    return this.undoStack.length > 0;
  }

  canRedo(): boolean {
    return this.redoStack.length > 0;
  }

  /** Opens a group at depth 0; nested calls only raise the depth. */
  beginGroup(selection: Selection): void {
    if (this.depth === 0) {
      this.group = { steps: [], selectionBefore: copySelection(selection), selectionAfter: copySelection(selection) };
    }
    this.depth++;
  }

  /** Closes one level; the outermost pushes the group if it holds a step. */
  endGroup(): void {
    if (this.depth === 0) return;
    this.depth--;
    if (this.depth > 0) return;
    const group = this.group;
    this.group = null;
    if (group && group.steps.length > 0) this.pushGroupedRecord(group);
  }

  /** Files one change: into the open group, onto the newest record, or as a new record. */
  record(result: EditResult, selectionBefore: Selection, selectionAfter: Selection, coalesceKey?: string): void {
    if (result.changes.length === 0) return;
    const step: UndoStep = { forward: result.changes, inverse: result.inverseChanges };
    if (this.depth > 0 && this.group) {
      this.group.steps.push(step);
      this.group.selectionAfter = copySelection(selectionAfter);
      this.redoStack.length = 0;
      return;
    }
    const now = this.now();
    const top = this.undoStack[this.undoStack.length - 1];
    if (
      coalesceKey !== undefined &&
      top !== undefined &&
      top.coalesceKey === coalesceKey &&
      now - top.timestamp < COALESCE_WINDOW_MS &&
      result.changes.length === 1 &&
      top.forward.length === 1 &&
      top.groupedSteps === undefined
    ) {
      // Two steps at most: a fast run of typing undoes two characters at a time.
      top.groupedSteps = [{ forward: top.forward, inverse: top.inverse }, step];
      top.selectionAfter = copySelection(selectionAfter);
      top.timestamp = now;
    } else {
      const record: UndoRecord = {
        forward: result.changes,
        inverse: result.inverseChanges,
        selectionBefore: copySelection(selectionBefore),
        selectionAfter: copySelection(selectionAfter),
        timestamp: now,
      };
      if (coalesceKey !== undefined) record.coalesceKey = coalesceKey;
      this.push(record);
    }
    this.redoStack.length = 0;
  }

  /**
   * Files a change as its own record even while groups are open: the open
   * groups are closed, the change recorded, and as many groups reopened at
   * `selectionAfter`.
   */
  recordSeparate(result: EditResult, selectionBefore: Selection, selectionAfter: Selection): void {
    const open = this.depth;
    while (this.depth > 0) this.endGroup();
    this.record(result, selectionBefore, selectionAfter);
    for (let i = 0; i < open; i++) this.beginGroup(selectionAfter);
  }

  /** Replays the newest record backwards; an open group is closed first. */
  undo(buffer: TextBuffer): ReplayResult | null {
    if (this.depth > 0) {
      this.depth = 1;
      this.endGroup();
    }
    return this.replay(buffer, this.undoStack, this.redoStack, 'undo');
  }

  /** Replays the newest undone record forwards. */
  redo(buffer: TextBuffer): ReplayResult | null {
    return this.replay(buffer, this.redoStack, this.undoStack, 'redo');
  }

  /** Moves the top record of `from` to `to`, replaying it on the way. */
  private replay(buffer: TextBuffer, from: UndoRecord[], to: UndoRecord[], direction: 'undo' | 'redo'): ReplayResult | null {
    const record = from.pop();
    if (!record) return null;
    const undo = direction === 'undo';
    const result = record.groupedSteps
      ? applyGroupedSteps(buffer, record.groupedSteps, direction)
      : buffer.apply(undo ? record.inverse : record.forward);
    to.push(record);
    return { result, selection: copySelection(undo ? record.selectionBefore : record.selectionAfter) };
  }

  /** Forgets everything, open groups included. */
  clear(): void {
    this.undoStack.length = 0;
    this.redoStack.length = 0;
    this.depth = 0;
    this.group = null;
  }

  private pushGroupedRecord(group: UndoGroup): void {
    this.push({
      forward: group.steps[0].forward,
      inverse: group.steps[0].inverse,
      selectionBefore: copySelection(group.selectionBefore),
      selectionAfter: copySelection(group.selectionAfter),
      timestamp: this.now(),
      groupedSteps: group.steps,
    });
    this.redoStack.length = 0;
  }

  private push(record: UndoRecord): void {
    this.undoStack.push(record);
    if (this.undoStack.length > MAX_UNDO_RECORDS) this.undoStack.splice(0, this.undoStack.length - MAX_UNDO_RECORDS);
  }
}

/**
 * Replays grouped steps, one `apply` per step: inverses last step first for
 * undo, forwards first step first for redo. The combined dirty range covers
 * every line any step touched, carried into the coordinates of the final
 * text (a later step that adds or removes lines above an earlier one moves
 * that earlier step's lines), so the line model can update from it.
 */
export function applyGroupedSteps(buffer: TextBuffer, steps: readonly UndoStep[], direction: 'undo' | 'redo'): EditResult {
  const before = buffer.lineCount;
  let last: EditResult | null = null;
  let from = -1;
  let to = -1;
  const count = steps.length;
  for (let n = 0; n < count; n++) {
    const step = direction === 'undo' ? steps[count - 1 - n] : steps[n];
    const r = buffer.apply(direction === 'undo' ? step.inverse : step.forward);
    last = r;
    if (r.changes.length === 0) continue;
    const f = r.dirtyFromLine;
    const t = r.dirtyToLine;
    const d = r.lineDelta;
    if (from < 0) {
      from = f;
      to = t;
      continue;
    }
    // Lines f … t − d of the text before this step became lines f … t.
    const map = (line: number, inside: number): number => (line < f ? line : line > t - d ? line + d : inside);
    from = Math.min(map(from, f), f);
    to = Math.max(map(to, t), t);
  }
  const lastLine = buffer.lineCount - 1;
  const clampLine = (line: number): number => Math.max(0, Math.min(line, lastLine));
  return {
    version: last ? last.version : buffer.version,
    changes: [],
    inverseChanges: [],
    dirtyFromLine: from < 0 ? 0 : clampLine(from),
    dirtyToLine: to < 0 ? 0 : clampLine(to),
    lineDelta: buffer.lineCount - before,
  };
}

