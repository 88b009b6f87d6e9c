// Changes of the open note that do not come from this editor: a
// collaborator's operation from the live channel, applied as the narrow
// edits it makes, and a text replaced from outside (another device, another
// program), taken as a whole. Neither is reported back as a local change.
//
// Invariants:
// - The selection moves through a collaborator's operation (text inserted
//   at the caret goes before it); a replaced text keeps it, clamped.
// - Undo records keep naming positions of the text as it is now: an
//   operation moves them along (dropping those it overlaps with all older
//   ones), a replaced text clears them.

import { diffToOperation, isIdentityOperation, transformOffset } from '../sync/operation';
import type { TextOperation } from '../sync/operation';
import type { AgentInvocation } from './commands/agent-invocation';
import type { EditorCore } from './editor-core';
import { rebaseHistory } from './model/history-rebase';
import { normalizeLineEndings } from './model/position';
import { operationToReplacements } from './model/remote-edits';
import type { EditResult } from './model/text-buffer';
import type { UndoHistory } from './model/undo-history';
import type { WritingDrafts } from './model/writing-drafts';

/** What changes from outside read from, and do to, the editor. */
export interface RemoteChangesHost
  extends Pick<EditorCore, 'buffer' | 'menus' | 'selection' | 'setSelection' | 'step' | 'notify' | 'renderNow'> {
  readonly history: UndoHistory;
  readonly drafts: WritingDrafts;
  readonly agents: AgentInvocation;
  /** Replaces the whole text: buffer, line model and statistics rebuilt, history cleared. */
  resetText(text: string): void;
  /** The line model and statistics follow one buffer change made here. */
  commitToModel(result: EditResult): void;
  /** The text moved under a pending input-method deletion. */
  forgetComposition(): void;
}

export class RemoteChanges {
  constructor(private readonly host: RemoteChangesHost) {}

  /** The open note was changed from outside; the selection is kept (clamped). */
  replaceText(text: string): void {
    const host = this.host;
    const normalized = normalizeLineEndings(text);
    const old = host.buffer.getText();
    host.agents.forget();
    host.step(() => {
      if (normalized !== old) {
        if (host.drafts.active) host.drafts.change(diffToOperation(old, normalized));
        host.resetText(normalized);
        host.setSelection(host.selection(), false);
        host.forgetComposition();
        host.menus.refreshOpen();
      }
      host.renderNow(false);
      host.notify();
    });
  }

  /** Applies a collaborator's operation as the narrow edits it makes. */
  applyOperation(op: TextOperation): void {
    if (isIdentityOperation(op)) return;
    const host = this.host;
    const buffer = host.buffer;
    const replacements = operationToReplacements(buffer.getLines(), op);
    if (replacements.length === 0) return;
    host.agents.forget();
    if (host.drafts.active) host.drafts.change(op);
    const selection = host.selection();
    const anchor = transformOffset(buffer.positionToOffset(selection.anchor), op);
    const head = transformOffset(buffer.positionToOffset(selection.head), op);
    for (let i = replacements.length - 1; i >= 0; i--) {
      const r = replacements[i];
      host.commitToModel(buffer.apply({ range: { from: r.from, to: r.to }, text: r.text }));
    }
    rebaseHistory(host.history, replacements);
    host.step(() => {
      host.setSelection({ anchor: buffer.offsetToPosition(anchor), head: buffer.offsetToPosition(head) }, false);
      host.forgetComposition();
      host.menus.refreshOpen();
      host.renderNow(false);
    });
  }
}
