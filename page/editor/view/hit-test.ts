// Mapping between text positions and screen points. Both directions rely
// only on the text spans' `line` and `col` attributes (see line-render.ts):
// a position is drawn in the span whose columns contain it, or at the edge
// of the nearest span when its characters are hidden markers.

import { nextCodePointBoundary } from '../model/code-point';
import type { Rect } from '../commands/menu-state';
import type { Position } from '../model/position';
import type { TextBuffer } from '../model/text-buffer';

/** A text node and an offset in it. */
export interface DomPoint {
  node: Node;
  offset: number;
}

/** Finds the element that holds a drawn line, or null when the line is not drawn. */
export type LineHolder = (line: number) => HTMLElement | null;

function isAnchor(span: HTMLElement): boolean {
  return span.classList.contains('zelvaquip-empty-anchor');
}

function spanLength(span: HTMLElement): number {
  return isAnchor(span) ? 0 : (span.textContent ?? '').length;
}

/** The text spans of `line` inside `holder`, in drawing order. */
function spansOf(holder: ParentNode, line: number): HTMLElement[] {
  return Array.from(holder.querySelectorAll<HTMLElement>(`[data-line="${line}"][data-col]`));
}

/**
 * The text node and offset at which `pos` is drawn: in the first span whose
 * columns contain the column, else at the near edge of the nearest span.
 * Null when the line has no text span drawn.
 */
export function positionToDomPoint(holderOf: LineHolder, pos: Position): DomPoint | null {
  const holder = holderOf(pos.line);
  if (!holder) return null;
  const spans = spansOf(holder, pos.line);
  let best: HTMLElement | null = null;
  let bestDistance = Infinity;
  let bestAtStart = true;
  for (const span of spans) {
    const col = Number(span.dataset.col);
    const len = spanLength(span);
    if (pos.col >= col && pos.col <= col + len) return pointIn(span, isAnchor(span) ? 0 : pos.col - col);
    const before = pos.col < col;
    const distance = before ? col - pos.col : pos.col - (col + len);
    if (distance < bestDistance) {
      best = span;
      bestDistance = distance;
      bestAtStart = before;
    }
  }
  if (!best) return null;
  return pointIn(best, bestAtStart || isAnchor(best) ? 0 : spanLength(best));
}

function pointIn(span: HTMLElement, offset: number): DomPoint {
  const text = span.firstChild;
  // A span drawn with empty text has no text node; its element stands in.
  if (!text) return { node: span, offset: 0 };
  return { node: text, offset: Math.min(offset, (text.textContent ?? '').length) };
}

/**
 * The caret's rectangle at `pos`, relative to `hostRect`: a block caret
 * covers the character after the position, a bar caret is a thin box at the
 * position. Null when the line is not drawn.
 */
export function caretRect(holderOf: LineHolder, pos: Position, block: boolean, hostRect: DOMRect): Rect | null {
  const point = positionToDomPoint(holderOf, pos);
  if (point) {
    const range = document.createRange();
    const span = point.node.parentElement;
    const length = point.node.nodeType === Node.TEXT_NODE ? (point.node.textContent ?? '').length : 0;
    if (block && span && !isAnchor(span) && point.offset < length) {
      range.setStart(point.node, point.offset);
      range.setEnd(point.node, nextCodePointBoundary(point.node.textContent ?? '', point.offset));
      const r = range.getBoundingClientRect();
      return { x: r.left - hostRect.left, y: r.top - hostRect.top, width: Math.max(8, r.width), height: r.height || 22 };
    }
    range.setStart(point.node, point.offset);
    range.collapse(true);
    const r = range.getClientRects()[0] ?? range.getBoundingClientRect();
    if (r.height > 0 || r.left > 0) return { x: r.left - hostRect.left, y: r.top - hostRect.top, width: 9, height: r.height };
  }
  const holder = holderOf(pos.line);
  const lineEl = holder?.dataset.line === String(pos.line) ? holder : holder?.querySelector<HTMLElement>(`[data-line="${pos.line}"]`);
  if (lineEl) {
    const r = lineEl.getBoundingClientRect();
    return { x: r.left - hostRect.left, y: r.top - hostRect.top, width: 9, height: r.height > 0 ? Math.min(34, r.height) : 24 };
  }
  return null;
}

interface CaretPoint {
  node: Node;
  offset: number;
}

/** The browser's caret-from-point facility: the standard one or the older range form. */
function caretFromPoint(x: number, y: number): CaretPoint | null {
  const doc = document as Document & {
    caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null;
    caretRangeFromPoint?: (x: number, y: number) => Range | null;
  };
  if (typeof doc.caretPositionFromPoint === 'function') {
    const p = doc.caretPositionFromPoint(x, y);
    return p ? { node: p.offsetNode, offset: p.offset } : null;
  }
  if (typeof doc.caretRangeFromPoint === 'function') {
    const r = doc.caretRangeFromPoint(x, y);
    return r ? { node: r.startContainer, offset: r.startOffset } : null;
  }
  return null;
}

function lineEnd(buffer: TextBuffer, line: number): Position {
  const clamped = buffer.clampPosition({ line, col: 0 });
  return { line: clamped.line, col: buffer.getLineLength(clamped.line) };
}

/** The text position under the screen point (`x`, `y`), clamped into the text. */
export function pointToPosition(content: HTMLElement, buffer: TextBuffer, x: number, y: number): Position {
  const hit = caretFromPoint(x, y);
  if (hit && content.contains(hit.node)) {
    const element = hit.node.nodeType === Node.ELEMENT_NODE ? (hit.node as Element) : hit.node.parentElement;
    const span = element?.closest<HTMLElement>('[data-col]') ?? null;
    if (hit.node.nodeType === Node.TEXT_NODE && span) {
      const col = Number(span.dataset.col) + (isAnchor(span) ? 0 : hit.offset);
      return buffer.clampPosition({ line: Number(span.dataset.line), col });
    }
    const cell = element?.closest<HTMLElement>('[data-cell-start]') ?? null;
    if (cell && content.contains(cell)) {
      const col = Number(cell.dataset.cellEnd ?? cell.dataset.cellStart);
      return buffer.clampPosition({ line: Number(cell.dataset.line), col });
    }
    if (span) return buffer.clampPosition({ line: Number(span.dataset.line), col: Number(span.dataset.col) });
    const lined = element?.closest<HTMLElement>('[data-line]') ?? null;
    if (lined && content.contains(lined)) return lineEnd(buffer, Number(lined.dataset.line));
  }
  return nearestLine(content, buffer, x, y);
}

/** The line element or table row vertically nearest to the point. */
function nearestLine(content: HTMLElement, buffer: TextBuffer, x: number, y: number): Position {
  let best: HTMLElement | null = null;
  let bestDistance = Infinity;
  let bestLeft = 0;
  for (const el of content.querySelectorAll<HTMLElement>('.zelvaquip-line[data-line], tr[data-line]')) {
    const r = el.getBoundingClientRect();
    const distance = y < r.top ? r.top - y : y > r.bottom ? y - r.bottom : 0;
    if (distance < bestDistance) {
      best = el;
      bestDistance = distance;
      bestLeft = r.left;
      if (distance === 0) break;
    }
  }
  if (!best) return { line: 0, col: 0 };
  const line = Number(best.dataset.line);
  return x <= bestLeft + 4 ? buffer.clampPosition({ line, col: 0 }) : lineEnd(buffer, line);
}
