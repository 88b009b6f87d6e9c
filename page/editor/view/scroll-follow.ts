// Keeping the caret in sight: which element scrolls the editor, and how far
// to scroll it so that the caret stays a margin inside the visible area.

/** The area that scrolls the editor: an element, or null for the window. */
export type ScrollArea = HTMLElement | null;

/**
 * The first ancestor below the document body whose vertical overflow is
 * "auto" or "scroll" and whose content is taller than it; null for the window.
 */
export function nearestScrollingAncestor(el: Element): ScrollArea {
  for (let node = el.parentElement; node && node !== document.body && node !== document.documentElement; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if ((overflow === 'auto' || overflow === 'scroll') && node.scrollHeight > node.clientHeight) return node;
  }
  return null;
}

/** The visible part of the area in screen coordinates. */
export function areaBounds(area: ScrollArea): { top: number; bottom: number } {
  if (!area) return { top: 0, bottom: window.innerHeight || 900 };
  const r = area.getBoundingClientRect();
  return { top: Math.max(0, r.top), bottom: Math.min(r.bottom, window.innerHeight || r.bottom) };
}

/**
 * How far to scroll so that the caret is kept inside the area: with a mouse
 * 72 pixels inside; with a coarse pointer the area scrolls only once the
 * caret leaves it, and then brings it 16 pixels inside.
 */
export function scrollDeltaForCaret(areaTop: number, areaBottom: number, caretTop: number, caretHeight: number, coarse: boolean): number {
  const margin = Math.max(0, Math.min(coarse ? 16 : 72, (areaBottom - areaTop - caretHeight) / 2));
  const threshold = coarse ? 0 : margin;
  const above = caretTop - areaTop;
  const below = areaBottom - (caretTop + caretHeight);
  if (above < threshold) return above - margin;
  if (below < threshold) return margin - below;
  return 0;
}

export function scrollAreaBy(area: ScrollArea, delta: number): void {
  if (delta === 0) return;
  if (area) area.scrollTop += delta;
  else window.scrollBy(0, delta);
}
