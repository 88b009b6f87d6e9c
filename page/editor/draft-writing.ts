// Agents' drafts on the note: a draft shown while an agent writes, its text
// growing with the agent's progress, and at its end written into the note
// as one undo record of its own, or dropped. The drafts themselves (ranges
// that follow the text) are model/writing-drafts.ts.
//
// Invariant: while a draft changes, the line with the caret stays where it
// is on screen, so the user's reading or typing is not pushed around.

import type { EditorCore } from './editor-core';
import { collapsedSelection, isCollapsed, selectionRange } from './model/position';
import type { DraftRequest, WritingDrafts } from './model/writing-drafts';

export interface DraftWritingHost extends Pick<EditorCore, 'buffer' | 'selection' | 'setSelection' | 'applyChange' | 'step' | 'renderNow'> {
  readonly drafts: WritingDrafts;
  /** Runs `change` keeping `line` still on screen; plainly without a view. */
  keepLineStill(line: number, change: () => void): void;
}

export class DraftWriting {
  constructor(private readonly host: DraftWritingHost) {}

  /** The selection as text offsets; null when collapsed. */
  selectionOffsets(): { from: number; to: number } | null {
    const selection = this.host.selection();
    if (isCollapsed(selection)) return null;
    const { from, to } = selectionRange(selection);
    return { from: this.host.buffer.positionToOffset(from), to: this.host.buffer.positionToOffset(to) };
  }

  /** Shows an agent's draft; false when it touches another draft. */
  begin(id: string, draft: DraftRequest): boolean {
    const host = this.host;
    if (!host.drafts.begin(id, draft)) return false;
    const taken = host.drafts.drafts.get(id);
    host.step(() => {
      if (taken && taken.from !== taken.to) host.setSelection(collapsedSelection(host.buffer.offsetToPosition(taken.to)), false);
      host.renderNow(false);
    });
    return true;
  }

  progress(id: string, text: string): void {
    this.host.drafts.progress(id, text);
    this.keepCaretLineStill(() => this.host.renderNow(false));
  }

  /** Removes a draft; with text, writes it over the draft's range (or after it, `atEnd`). */
  end(id: string, text?: string, atEnd = false): void {
    const host = this.host;
    const draft = host.drafts.take(id);
    if (!draft || text === undefined) {
      host.renderNow(false);
      return;
    }
    const from = host.buffer.offsetToPosition(atEnd ? draft.to : draft.from);
    const to = host.buffer.offsetToPosition(draft.to);
    this.keepCaretLineStill(() => {
      host.applyChange(from, to, text, undefined, undefined, true);
    });
  }

  private keepCaretLineStill(change: () => void): void {
    this.host.keepLineStill(this.host.selection().head.line, change);
  }
}
