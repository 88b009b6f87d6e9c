// Keeping the undo history valid when text changes that the history did not
// record (a collaborator's operation). Undo replays only local records, but
// every record names positions in the text as it was when it was made, so
// each one is moved through the remote change; a record that the remote
// change overlaps cannot be replayed faithfully any more, and it is dropped
// together with everything older (which would replay at positions that only
// that record's undo would have restored).
//
// The walk goes from the newest change back in time. The remote change is
// known in the coordinates of the current text; undoing the newest step
// turns the current text into the one before it, so moving the remote
// change through that step's inverse expresses it in the older coordinates,
// ready for the next step. The redo stack is walked the same way forwards.

import { comparePositions, copyPosition } from './position';
import type { Selection } from './position';
import { mapPositionThrough, mapReplacement, replacementEnd, replacementsOverlap } from './position-map';
import type { Replacement } from './position-map';
import type { TextEdit } from './text-buffer';
import type { UndoHistory, UndoStep } from './undo-history';

export function editsToReplacements(edits: readonly TextEdit[]): Replacement[] {
  return edits.map((e) =>
    comparePositions(e.range.from, e.range.to) <= 0
      ? { from: e.range.from, to: e.range.to, text: e.text }
      : { from: e.range.to, to: e.range.from, text: e.text },
  );
}

function replacementsToEdits(rs: readonly Replacement[]): TextEdit[] {
  return rs.map((r) => ({ range: { from: copyPosition(r.from), to: copyPosition(r.to) }, text: r.text }));
}

function anyOverlap(a: readonly Replacement[], b: readonly Replacement[]): boolean {
  for (const x of a) for (const y of b) if (replacementsOverlap(x, y)) return true;
  return false;
}

/**
 * A local edit seen after the remote change. `next` marks the edit that a
 * replay applies to the text as it is now (an undo record's inverse, a redo
 * record's forward). Ties at one position follow the operation layer's rule
 * that local text precedes remote text: text that edit puts in at a point
 * goes in front of remote text inserted there. The counterpart edit, which
 * applies to the text after that replay, then takes the other side, and a
 * local span always starts behind remote text inserted at its start.
 */
function mapLocal(rs: readonly Replacement[], remote: readonly Replacement[], next: boolean): Replacement[] {
  return rs.map((r) =>
    mapReplacement(r, remote, next && comparePositions(r.from, r.to) === 0 ? 'before' : 'afterInsertion'),
  );
}

/** The remote change seen after the local edit (the counterpart of mapLocal). */
function mapRemote(remote: readonly Replacement[], local: readonly Replacement[]): Replacement[] {
  return remote.map((o) => mapReplacement(o, local, 'afterInsertion'));
}

function mapSelection(sel: Selection, remote: readonly Replacement[]): void {
  const anchor = mapPositionThrough(sel.anchor, remote);
  const head = mapPositionThrough(sel.head, remote);
  if (anchor === sel.anchor && head === sel.head) return;
  sel.anchor.line = anchor.line;
  sel.anchor.col = anchor.col;
  sel.head.line = head.line;
  sel.head.col = head.col;
}

/**
 * The other half of a one-edit step, read off its moved half: `moved`
 * replaces a span by `text` of the other half's span, so the other half
 * replaces the text `moved` puts in by what `moved` takes out.
 */
function mirror(moved: Replacement, otherText: string): Replacement {
  const from = copyPosition(moved.from);
  return { from, to: replacementEnd({ from, to: from, text: moved.text }), text: otherText };
}

/**
 * The common case without ties: a one-edit step whose `next` half (the edit
 * a replay applies to the text as it is now) lies wholly before or wholly
 * after the remote change. Undefined when the general rules are needed.
 */
function rebaseSimpleStep(
  step: UndoStep,
  next: 'inverse' | 'forward',
  other: 'inverse' | 'forward',
  remote: readonly Replacement[],
): Replacement[] | undefined {
  if (step.inverse.length !== 1 || step.forward.length !== 1 || remote.length === 0) return undefined;
  const [edit] = editsToReplacements(step[next]);
  if (comparePositions(remote[0].from, edit.to) > 0) {
    // The remote change comes after: the step stays, the change moves by it.
    return mapRemote(remote, [edit]);
  }
  if (comparePositions(remote[remote.length - 1].to, edit.from) < 0) {
    // The remote change comes before: the step moves by it, the change stays.
    const moved = mapLocal([edit], remote, true)[0];
    if (moved === edit) return remote.slice();
    step[next] = replacementsToEdits([moved]);
    step[other] = replacementsToEdits([mirror(moved, step[other][0].text)]);
    return remote.slice();
  }
  return undefined;
}

/**
 * Moves `remote` across one step, from the coordinates of the text on the
 * `near` side of the step to those on the `far` side: an undo record is
 * walked from after the step (`inverse` near) to before it, a redo record the
 * other way. Returns the remote change on the far side, or null when it
 * overlaps the step (the step is left unchanged then).
 */
function rebaseStep(
  step: UndoStep,
  near: 'inverse' | 'forward',
  far: 'inverse' | 'forward',
  remote: readonly Replacement[],
): Replacement[] | null {
  const quick = rebaseSimpleStep(step, near, far, remote);
  if (quick !== undefined) return quick;
  const nearEdits = editsToReplacements(step[near]);
  if (anyOverlap(nearEdits, remote)) return null;
  const across = mapRemote(remote, nearEdits);
  const farEdits = editsToReplacements(step[far]);
  const movedNear = mapLocal(nearEdits, remote, true);
  let movedFar: Replacement[];
  if (nearEdits.length === 1 && farEdits.length === 1) {
    movedFar = [mirror(movedNear[0], farEdits[0].text)];
  } else {
    if (anyOverlap(farEdits, across)) return null;
    movedFar = mapLocal(farEdits, across, false);
  }
  step[near] = replacementsToEdits(movedNear);
  step[far] = replacementsToEdits(movedFar);
  return across;
}

interface RecordLike {
  forward: TextEdit[];
  inverse: TextEdit[];
  selectionBefore: Selection;
  selectionAfter: Selection;
  groupedSteps?: UndoStep[];
}

/** The steps of a record, sharing their arrays with it. */
function stepsOf(record: RecordLike): UndoStep[] {
  return record.groupedSteps ?? [record];
}

function syncHead(record: RecordLike): void {
  if (record.groupedSteps && record.groupedSteps.length > 0) {
    record.forward = record.groupedSteps[0].forward;
    record.inverse = record.groupedSteps[0].inverse;
  }
}

/**
 * Moves `remote` across a whole record the way a replay walks it: an undo
 * (`inverse` near) from its last step to its first, a redo from its first
 * to its last. The record's steps and selections are rewritten only when
 * every step could be moved; returns the remote change on the far side, or
 * null when the record overlaps it (the record is left as it was).
 */
function rebaseRecord(
  record: RecordLike,
  near: 'inverse' | 'forward',
  far: 'inverse' | 'forward',
  remote: Replacement[],
): Replacement[] | null {
  const steps = stepsOf(record);
  const copies = steps.map((s) => ({ forward: s.forward, inverse: s.inverse }));
  let walk: Replacement[] | null = remote;
  if (near === 'inverse') for (let k = copies.length - 1; k >= 0 && walk; k--) walk = rebaseStep(copies[k], near, far, walk);
  else for (let k = 0; k < copies.length && walk; k++) walk = rebaseStep(copies[k], near, far, walk);
  if (!walk) return null;
  steps.forEach((s, k) => {
    s.forward = copies[k].forward;
    s.inverse = copies[k].inverse;
  });
  syncHead(record);
  // The selection on the near side belongs to the text `remote` is known in.
  const [nearSelection, farSelection] =
    near === 'inverse' ? [record.selectionAfter, record.selectionBefore] : [record.selectionBefore, record.selectionAfter];
  mapSelection(nearSelection, remote);
  mapSelection(farSelection, walk);
  return walk;
}

/**
 * Walks a stack from its top (the next record to replay) down, moving each
 * record through the remote change. The first record that cannot be moved is
 * dropped with every record below it; returns how many were dropped.
 */
function rebaseStack(
  stack: RecordLike[],
  near: 'inverse' | 'forward',
  far: 'inverse' | 'forward',
  remote: Replacement[] | null,
): number {
  let current = remote;
  for (let i = stack.length - 1; i >= 0; i--) {
    current = current && rebaseRecord(stack[i], near, far, current);
    if (!current) {
      stack.splice(0, i + 1);
      return i + 1;
    }
  }
  return 0;
}

/** How many records (and open-group steps) a rebase threw away. */
export interface RebaseOutcome {
  droppedUndo: number;
  droppedRedo: number;
}

/**
 * Moves every record of `history` (undo stack, the open group, redo stack)
 * through `remote`, replacements of the current text in ascending order
 * that have already been applied to the buffer. Records that `remote`
 * overlaps are dropped with everything that would be replayed after them.
 */
export function rebaseHistory(history: UndoHistory, remote: readonly Replacement[]): RebaseOutcome {
  const outcome: RebaseOutcome = { droppedUndo: 0, droppedRedo: 0 };
  if (remote.length === 0) return outcome;

  // Backwards in time: the open group's steps, newest first, then the stack.
  let current: Replacement[] | null = remote.slice();
  const group = history.activeGroup;
  if (group) {
    mapSelection(group.selectionAfter, current);
    for (let i = group.steps.length - 1; i >= 0 && current; i--) {
      const older = rebaseStep(group.steps[i], 'inverse', 'forward', current);
      if (!older) {
        outcome.droppedUndo += i + 1;
        group.steps.splice(0, i + 1);
      }
      current = older;
    }
    if (current) mapSelection(group.selectionBefore, current);
  }
  outcome.droppedUndo += rebaseStack(history.undoStack, 'inverse', 'forward', current);

  // Forwards in time: the redo stack, next redo first.
  outcome.droppedRedo += rebaseStack(history.redoStack, 'forward', 'inverse', remote.slice());
  return outcome;
}
