// Collaborators' carets, each with a flag showing its label in the
// collaborator's colour. One element is kept per client between drawings;
// a cursor whose line is not drawn is removed until the line is drawn again.

import type { LineHolder } from './hit-test';
import { caretRect } from './hit-test';
import type { RemoteCursor } from './view-port';

/** Modes whose caret covers a character. */
export function isBlockMode(mode: string): boolean {
  return mode === 'normal' || mode === 'visual' || mode === 'visual-line';
}

export class RemoteCursorLayer {
  private readonly byClient = new Map<string, { el: HTMLDivElement; flag: HTMLSpanElement }>();

  constructor(private readonly layer: HTMLElement) {}

  update(holderOf: LineHolder, cursors: readonly RemoteCursor[], hostRect: DOMRect): void {
    const seen = new Set<string>();
    for (const cursor of cursors) {
      const rect = caretRect(holderOf, { line: cursor.line, col: cursor.col }, cursor.mode !== 'insert', hostRect);
      if (!rect || seen.has(cursor.clientId)) continue;
      seen.add(cursor.clientId);
      let entry = this.byClient.get(cursor.clientId);
      if (!entry) {
        const el = document.createElement('div');
        const flag = document.createElement('span');
        flag.className = 'zelvaquip-remote-flag';
        flag.dir = 'auto';
        flag.setAttribute('aria-hidden', 'true');
        el.setAttribute('role', 'img');
        el.appendChild(flag);
        this.layer.appendChild(el);
        entry = { el, flag };
        this.byClient.set(cursor.clientId, entry);
      }
      const block = isBlockMode(cursor.mode);
      const className = `zelvaquip-remote-caret ${block ? 'zelvaquip-remote-block' : 'zelvaquip-remote-bar'}`;
      if (entry.el.className !== className) entry.el.className = className;
      entry.el.dataset.clientId = cursor.clientId;
      if (entry.flag.textContent !== cursor.label) entry.flag.textContent = cursor.label;
      const name = `${cursor.label}'s cursor, line ${cursor.line + 1}`;
      if (entry.el.getAttribute('aria-label') !== name) entry.el.setAttribute('aria-label', name);
      entry.el.style.setProperty('--zelvaquip-peer-color', cursor.color);
      entry.el.style.transform = `translate(${Math.round(rect.x)}px, ${Math.round(rect.y)}px)`;
      entry.el.style.width = `${block ? Math.max(8, Math.round(rect.width)) : 2}px`;
      entry.el.style.height = `${Math.max(18, Math.round(rect.height))}px`;
    }
    for (const [id, entry] of this.byClient) {
      if (!seen.has(id)) {
        entry.el.remove();
        this.byClient.delete(id);
      }
    }
  }

  destroy(): void {
    for (const entry of this.byClient.values()) entry.el.remove();
    this.byClient.clear();
    this.layer.remove();
  }
}
