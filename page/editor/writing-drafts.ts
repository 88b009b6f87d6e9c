// The in-text drafts of writing agents: a place in the note where an agent's
// growing text is shown until it is written into the note. A draft takes no
// room in the text; it only follows the text's offsets as the note changes.

import { operationTouches, transformOffset } from '../sync/operation';
import type { TextOperation } from '../sync/operation';
import type { TextBuffer } from './text-buffer';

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

/** A draft held by the editor; `node` exists where the page has a document. */
export interface WritingDraft extends DraftRequest {
  node: HTMLElement | null;
  text: Text | null;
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
    const draft: WritingDraft = { ...request, node: null, text: null };
    buildNode(draft);
    this.drafts.set(key, draft);
    return true;
  }

  /** Shows `text` as the draft's partial text. */
  progress(key: string, text: string): void {
    const d = this.drafts.get(key);
    if (d?.text) d.text.data = text;
  }

  /** Removes the draft (and its node) and returns it. */
  take(key: string): WritingDraft | undefined {
    const d = this.drafts.get(key);
    if (!d) return undefined;
    this.drafts.delete(key);
    d.node?.remove();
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

  /**
   * Attaches each draft's node to the drawn element of the line that holds
   * its end; a draft whose line is not drawn is detached until it is.
   */
  render(lineElement: (line: number) => HTMLElement | null, buffer: TextBuffer): void {
    for (const d of this.drafts.values()) {
      if (!d.node) continue;
      const el = lineElement(buffer.offsetToPosition(d.to).line);
      if (!el) {
        d.node.remove();
        continue;
      }
      d.node.classList.toggle('zelvaquip-writing-below', d.from !== d.to);
      if (d.node.parentElement !== el) el.appendChild(d.node);
    }
  }
}

function buildNode(draft: WritingDraft): void {
  if (typeof document === 'undefined') return;
  const node = document.createElement('span');
  node.className = 'zelvaquip-writing';
  node.style.setProperty('--writer-color', draft.color ?? 'var(--zelvaquip-accent)');
  const text = document.createTextNode('');
  const button = document.createElement('button');
  button.type = 'button';
  button.tabIndex = -1;
  button.textContent = draft.label;
  button.title = `Stop ${draft.label}`;
  button.setAttribute('aria-label', `Stop ${draft.label}`);
  const hold = (e: Event): void => {
    e.preventDefault();
    e.stopPropagation();
  };
  button.addEventListener('pointerdown', hold);
  button.addEventListener('mousedown', hold);
  button.addEventListener('click', (e) => {
    hold(e);
    draft.cancel('stop');
  });
  node.append(text, button);
  draft.node = node;
  draft.text = text;
}
