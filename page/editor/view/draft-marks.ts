// Drawing the writing agents' drafts: each draft is a mark with its partial
// text and a stop button, attached to the drawn element of the line that
// holds the draft's end. The drafts themselves (writing-drafts.ts) know
// nothing of the page; this is called once per drawing.

import type { WritingDraft, WritingDrafts } from '../model/writing-drafts';

interface Mark {
  node: HTMLElement;
  text: Text;
}

/** Invariant: exactly the drafts held at the last `draw` have a mark. */
export class DraftMarks {
  private readonly marks = new Map<WritingDraft, Mark>();

  /**
   * Brings the marks in line with `drafts`: new drafts get one, taken drafts
   * lose theirs, and each is attached to the element `holderOf` gives for
   * the line of its end (`lineOf`); a draft whose line is not drawn is
   * detached until it is.
   */
  draw(drafts: WritingDrafts, holderOf: (line: number) => HTMLElement | null, lineOf: (offset: number) => number): void {
    const held = new Set(drafts.drafts.values());
    for (const [draft, mark] of this.marks) {
      if (!held.has(draft)) {
        mark.node.remove();
        this.marks.delete(draft);
      }
    }
    for (const d of drafts.drafts.values()) {
      let mark = this.marks.get(d);
      if (!mark) {
        mark = buildMark(d);
        this.marks.set(d, mark);
      }
      if (mark.text.data !== d.text) mark.text.data = d.text;
      const el = holderOf(lineOf(d.to));
      if (!el) {
        mark.node.remove();
        continue;
      }
      mark.node.classList.toggle('zelvaquip-writing-below', d.from !== d.to);
      if (mark.node.parentElement !== el) el.appendChild(mark.node);
    }
  }

  /** Removes every mark. */
  clear(): void {
    for (const mark of this.marks.values()) mark.node.remove();
    this.marks.clear();
  }
}

function buildMark(draft: WritingDraft): Mark {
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
  return { node, text };
}
