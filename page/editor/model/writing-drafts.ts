// The in-text drafts of writing agents: a place in the note where an agent's
// growing text is shown until it is written into the note. A draft takes no
// room in the text; it only follows the text's offsets as the note changes.
// Drawing them is the view's business (draft-marks.ts).

import { operationTouches, transformOffset } from '../../sync/operation';
import type { TextOperation } from '../../sync/operation';

export type DraftCancelReason = 'stop' | 'conflict' | 'closed';

/** A draft as the writing UI hands it to the editor. */
export interface DraftRequest {
  /** Offsets into the note (UTF-16 code units); equal for an insertion point. */
  from: number;
  to: number;
  label: string;
  color?: string;
  cancel(reason: DraftCancelReason): void;
}

/** A draft held by the editor, with the partial text the agent wrote so far. */
export interface WritingDraft extends DraftRequest {
  text: string;
}

/** Invariant: no two drafts' closed ranges touch. */
export class WritingDrafts {
  readonly drafts = new Map<string, WritingDraft>();

  /** True while at least one draft exists. */
  get active(): boolean {
    return this.drafts.size > 0;
  }

  /** Refuses (false) a draft whose range touches another draft's. */
  begin(key: string, request: DraftRequest): boolean {
    for (const d of this.drafts.values()) if (request.from <= d.to && d.from <= request.to) return false;
    this.drafts.set(key, { ...request, text: '' });
    return true;
  }

  /** Shows `text` as the draft's partial text. */
  progress(key: string, text: string): void {
    const d = this.drafts.get(key);
    if (d) d.text = text;
  }

  /** Removes the draft and returns it. */
  take(key: string): WritingDraft | undefined {
    const d = this.drafts.get(key);
    if (!d) return undefined;
    this.drafts.delete(key);
    return d;
  }

  /**
   * Moves every draft through a change of the note; a draft the change
   * touches is taken and cancelled with "conflict".
   */
  change(op: TextOperation): void {
    for (const [key, d] of [...this.drafts]) {
      if (operationTouches({ from: d.from, to: d.to }, op)) {
        this.take(key);
        d.cancel('conflict');
        continue;
      }
      const length = d.to - d.from;
      d.from = transformOffset(d.from, op);
      d.to = d.from + length;
    }
  }

  /** Takes every draft and cancels it with "closed". */
  clear(): void {
    for (const [key, d] of [...this.drafts]) {
      this.take(key);
      d.cancel('closed');
    }
  }
}
