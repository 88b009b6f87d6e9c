// The overlay that draws the caret and the selection over the text. It is
// positioned by transforms on its own layer, so moving the caret or
// changing the selection never redraws any text.

import type { LineHolder } from './hit-test';
import { caretRect, positionToDomPoint } from './hit-test';
import type { Rect } from '../commands/menu-state';
import { INITIAL_ANCHOR_RECT } from '../commands/menu-state';
import type { Selection } from '../model/position';
import { isCollapsed, selectionRange } from '../model/position';
import { isBlockMode, RemoteCursorLayer } from './remote-cursors';
import type { RemoteCursor } from './view-port';
import type { VimMode } from '../commands/vim-port';

function layerDiv(className: string): HTMLDivElement {
  const el = document.createElement('div');
  el.className = className;
  el.setAttribute('aria-hidden', 'true');
  return el;
}

/**
 * The bar caret's blink, as the stylesheet's "zelvaquip-blink": shown for
 * the first half of each period. It runs as a script animation because
 * restarting it is then only a new current time, where restarting the
 * stylesheet's animation makes a new one and restyles the caret each time.
 */
const BLINK_KEYFRAMES: Keyframe[] = [
  { opacity: 1, offset: 0, easing: 'steps(1)' },
  { opacity: 0, offset: 0.5, easing: 'steps(1)' },
  { opacity: 1, offset: 1 },
];
const BLINK_PERIOD_MS = 1050;

/** What the layer reads of the drawing. */
export interface DrawnText {
  holderOf: LineHolder;
  /** The length of a line of the text. */
  lineLength(line: number): number;
  /** The drawn lines, when only some are drawn. */
  drawnRange(): { first: number; last: number } | null;
}

export class SelectionLayer {
  private readonly selectionLayer = layerDiv('zelvaquip-selection-layer');
  private readonly remote: RemoteCursorLayer;
  private readonly caret = layerDiv('zelvaquip-caret');
  private lastRect: Rect = { ...INITIAL_ANCHOR_RECT };
  private lastSelection: Selection | null = null;
  private lastMode: VimMode = 'insert';
  private blinkPhase = false;
  /** Null until the bar caret first blinks, and whenever it must not. */
  private blink: Animation | null = null;
  private readonly scripted = typeof this.caret.animate === 'function';
  private readonly reducedMotion = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : null;

  constructor(private readonly host: HTMLElement) {
    const remoteLayer = layerDiv('zelvaquip-remote-layer');
    // Collaborators' cursors are announced by name (see RemoteCursorLayer).
    remoteLayer.removeAttribute('aria-hidden');
    this.caret.hidden = true;
    if (this.scripted) this.caret.style.animationName = 'none';
    host.append(this.selectionLayer, remoteLayer, this.caret);
    this.remote = new RemoteCursorLayer(remoteLayer);
  }

  getLastCaretRect(): Rect {
    return { ...this.lastRect };
  }

  /** Draws the caret and the selection; returns the caret rectangle. */
  update(text: DrawnText, selection: Selection, mode: VimMode, visible: boolean, hostRect: DOMRect = this.host.getBoundingClientRect()): Rect {
    this.lastSelection = selection;
    this.lastMode = mode;
    if (!visible) {
      this.caret.hidden = true;
      this.selectionLayer.replaceChildren();
      return { ...INITIAL_ANCHOR_RECT };
    }
    const block = mode !== 'insert';
    const rect = caretRect(text.holderOf, selection.head, block, hostRect);
    if (rect) {
      const kind = isBlockMode(mode) ? 'block' : mode === 'replace' ? 'underline' : 'bar';
      const className = `zelvaquip-caret zelvaquip-caret-${kind}`;
      if (this.caret.className !== className) this.caret.className = className;
      const transform = `translate(${Math.round(rect.x)}px, ${Math.round(rect.y)}px)`;
      // The blink restarts when the caret moves or shows, so it is solid then.
      const moved = this.caret.style.transform !== transform || this.caret.hidden;
      this.caret.style.transform = transform;
      this.caret.style.width = `${kind === 'bar' ? 2 : Math.max(8, Math.round(rect.width))}px`;
      this.caret.style.height = `${Math.max(18, Math.round(rect.height))}px`;
      this.caret.hidden = false;
      this.syncBlink(kind === 'bar', moved);
      this.lastRect = rect;
    } else {
      this.caret.hidden = true;
    }
    this.renderSelectionRects(text, hostRect);
    return { ...this.lastRect };
  }

  private syncBlink(bar: boolean, restart: boolean): void {
    if (!this.scripted) {
      // A new animation name restarts the stylesheet's blink (two names, so
      // no layout is forced to restart one).
      if (restart) this.blinkPhase = !this.blinkPhase;
      this.caret.style.animationName = bar ? (this.blinkPhase ? 'zelvaquip-blink' : 'zelvaquip-blink-again') : '';
      return;
    }
    if (!bar || this.reducedMotion?.matches) {
      this.blink?.cancel();
      this.blink = null;
    } else if (!this.blink) {
      this.blink = this.caret.animate(BLINK_KEYFRAMES, { duration: BLINK_PERIOD_MS, iterations: Infinity });
    } else if (restart) {
      this.blink.currentTime = 0;
    }
  }

  /** Redraws the selection rectangles of the last `update`. */
  renderSelectionRects(text: DrawnText, hostRect: DOMRect = this.host.getBoundingClientRect()): void {
    const sel = this.lastSelection;
    const mode = this.lastMode;
    const parts: HTMLElement[] = [];
    if (sel && (!isCollapsed(sel) || mode === 'visual' || mode === 'visual-line')) {
      const { from, to } = selectionRange(sel);
      const drawn = text.drawnRange();
      const first = drawn ? Math.max(from.line, drawn.first) : from.line;
      const last = drawn ? Math.min(to.line, drawn.last) : to.line;
      const range = document.createRange();
      for (let line = first; line <= last; line++) {
        if (mode === 'visual-line') {
          const el = lineElementOf(text.holderOf, line);
          if (el) {
            const r = el.getBoundingClientRect();
            parts.push(selectionRect(r.left - hostRect.left, r.top - hostRect.top, Math.max(12, r.width), r.height));
          }
          continue;
        }
        const startCol = line === from.line ? from.col : 0;
        let endCol = line === to.line ? to.col : text.lineLength(line);
        if (mode === 'visual' && line === to.line) endCol = Math.min(endCol + 1, text.lineLength(line));
        const start = positionToDomPoint(text.holderOf, { line, col: startCol });
        const end = positionToDomPoint(text.holderOf, { line, col: endCol });
        if (!start || !end) continue;
        try {
          range.setStart(start.node, start.offset);
          range.setEnd(end.node, end.offset);
        } catch {
          continue;
        }
        const rects = range.getClientRects();
        if (rects.length === 0) {
          const r = range.getBoundingClientRect();
          if (r.height > 0) parts.push(selectionRect(r.left - hostRect.left, r.top - hostRect.top, 6, r.height));
          continue;
        }
        for (const r of rects) {
          if (r.height <= 0) continue;
          parts.push(selectionRect(r.left - hostRect.left, r.top - hostRect.top, Math.max(6, r.width), r.height));
        }
      }
    }
    this.selectionLayer.replaceChildren(...parts);
  }

  /** Draws the collaborators' cursors whose lines are drawn. */
  updateRemoteCursors(text: DrawnText, cursors: readonly RemoteCursor[]): void {
    this.remote.update(text.holderOf, cursors, this.host.getBoundingClientRect());
  }

  destroy(): void {
    this.blink?.cancel();
    this.blink = null;
    this.selectionLayer.remove();
    this.remote.destroy();
    this.caret.remove();
  }
}

function selectionRect(x: number, y: number, width: number, height: number): HTMLDivElement {
  const el = document.createElement('div');
  el.className = 'zelvaquip-sel-rect';
  el.style.transform = `translate(${x}px, ${y}px)`;
  el.style.width = `${width}px`;
  el.style.height = `${height}px`;
  return el;
}

function lineElementOf(holderOf: LineHolder, line: number): HTMLElement | null {
  const holder = holderOf(line);
  if (!holder) return null;
  if (holder.dataset.line === String(line)) return holder;
  return holder.querySelector<HTMLElement>(`tr[data-line="${line}"]`);
}
