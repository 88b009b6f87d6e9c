// Touch input on the editor: taps place the caret, a long press or a double
// tap selects a word, and two handles drag the ends of a selection. Only
// primary touch pointers are handled here; mouse and pen go to the
// controller's press handling.

import type { LineHolder } from './hit-test';
import { caretRect } from './hit-test';
import type { Position, Selection } from '../model/position';
import { isCollapsed, positionsEqual } from '../model/position';
import type { TextBuffer } from '../model/text-buffer';
import { wordSelectionAt } from '../commands/press-selection';

const LONG_PRESS_MS = 430;
const MOVE_SLOP = 10;
const DOUBLE_TAP_MS = 330;
const DOUBLE_TAP_DISTANCE = 23;

export interface TouchCallbacks {
  getSelection(): Selection;
  tap(target: Element | null, position: Position): void;
  select(selection: Selection): void;
  /** Where lines are drawn, for placing the handles. */
  holderOf: LineHolder;
}

export interface TouchHandle {
  update(visible: boolean): void;
  destroy(): void;
}

interface Press {
  id: number;
  x: number;
  y: number;
  timer: ReturnType<typeof setTimeout> | null;
  target: Element | null;
}

/** Attaches touch handling to `host`; `hitTest` maps a screen point to a text position. */
export function attachTouch(host: HTMLElement, buffer: () => TextBuffer, hitTest: (x: number, y: number) => Position, callbacks: TouchCallbacks): TouchHandle {
  let press: Press | null = null;
  let lastTap: { time: number; x: number; y: number } | null = null;
  let longPressResult: Selection | null = null;
  let dragging: { end: 'anchor' | 'head'; id: number; dx: number; dy: number } | null = null;
  // Handles belong to touch: a selection made with a mouse shows none.
  let lastPointerTouch = false;

  const handles = {
    anchor: makeHandle('anchor'),
    head: makeHandle('head'),
  };

  function makeHandle(end: 'anchor' | 'head'): HTMLDivElement {
    const el = document.createElement('div');
    el.className = 'zelvaquip-handle';
    el.dataset.end = end;
    el.setAttribute('aria-hidden', 'true');
    el.hidden = true;
    el.addEventListener('pointerdown', (e) => {
      if (!e.isPrimary) return;
      e.preventDefault();
      e.stopPropagation();
      const r = el.getBoundingClientRect();
      dragging = { end, id: e.pointerId, dx: r.left + 19 - e.clientX, dy: r.top + 10 - e.clientY };
      el.setPointerCapture?.(e.pointerId);
    });
    el.addEventListener('pointermove', (e) => {
      if (!dragging || dragging.id !== e.pointerId || dragging.end !== end) return;
      e.preventDefault();
      const pos = hitTest(e.clientX + dragging.dx, e.clientY + dragging.dy - 12);
      const sel = callbacks.getSelection();
      const next = end === 'anchor' ? { anchor: pos, head: sel.head } : { anchor: sel.anchor, head: pos };
      if (!positionsEqual(next.anchor, next.head)) callbacks.select(next);
    });
    const stop = (e: PointerEvent) => {
      if (dragging?.id === e.pointerId) dragging = null;
    };
    el.addEventListener('pointerup', stop);
    el.addEventListener('pointercancel', stop);
    host.appendChild(el);
    return el;
  }

  const cancelTimer = () => {
    if (press?.timer) clearTimeout(press.timer);
    if (press) press.timer = null;
  };

  const onDown = (e: PointerEvent) => {
    lastPointerTouch = e.pointerType === 'touch';
    if (e.pointerType !== 'touch' || !e.isPrimary) return;
    const target = e.target instanceof Element ? e.target : null;
    if (target?.closest('.zelvaquip-image-button, .zelvaquip-handle, .zelvaquip-writing')) return;
    e.preventDefault();
    const p: Press = { id: e.pointerId, x: e.clientX, y: e.clientY, timer: null, target };
    p.timer = setTimeout(() => {
      p.timer = null;
      const pos = hitTest(p.x, p.y);
      const sel = wordSelectionAt(buffer().getLineText(pos.line), pos);
      longPressResult = isCollapsed(sel) ? sel : null;
      callbacks.select(sel);
    }, LONG_PRESS_MS);
    press = p;
  };

  const onMove = (e: PointerEvent) => {
    if (!press || press.id !== e.pointerId) return;
    if (Math.hypot(e.clientX - press.x, e.clientY - press.y) > MOVE_SLOP) {
      cancelTimer();
      press = null;
    }
  };

  const onUp = (e: PointerEvent) => {
    if (!press || press.id !== e.pointerId) return;
    const p = press;
    press = null;
    if (!p.timer) return;
    cancelTimer();
    if (Math.hypot(e.clientX - p.x, e.clientY - p.y) > MOVE_SLOP) return;
    const pos = hitTest(e.clientX, e.clientY);
    const now = performance.now();
    if (lastTap && now - lastTap.time < DOUBLE_TAP_MS && Math.hypot(e.clientX - lastTap.x, e.clientY - lastTap.y) < DOUBLE_TAP_DISTANCE) {
      lastTap = null;
      callbacks.select(wordSelectionAt(buffer().getLineText(pos.line), pos));
      return;
    }
    callbacks.tap(p.target, pos);
    lastTap = p.target?.closest('.zelvaquip-checkbox') ? null : { time: now, x: e.clientX, y: e.clientY };
  };

  const onCancel = (e: PointerEvent) => {
    if (press?.id === e.pointerId) {
      cancelTimer();
      press = null;
    }
  };

  const onContextMenu = (e: Event) => {
    if (press || (e as PointerEvent).pointerType === 'touch') e.preventDefault();
  };

  host.addEventListener('pointerdown', onDown);
  host.addEventListener('pointermove', onMove);
  host.addEventListener('pointerup', onUp);
  host.addEventListener('pointercancel', onCancel);
  host.addEventListener('contextmenu', onContextMenu);

  return {
    update(visible: boolean) {
      const sel = callbacks.getSelection();
      if (longPressResult && (!visible || !positionsEqual(longPressResult.head, sel.head) || !positionsEqual(longPressResult.anchor, sel.anchor))) {
        longPressResult = null;
      }
      if (longPressResult) host.dataset.paste = '';
      else delete host.dataset.paste;
      const show = visible && lastPointerTouch && !isCollapsed(sel);
      const hostRect = show ? host.getBoundingClientRect() : null;
      for (const end of ['anchor', 'head'] as const) {
        const el = handles[end];
        const rect = hostRect ? caretRect(callbacks.holderOf, sel[end], false, hostRect) : null;
        if (!rect) {
          el.hidden = true;
          continue;
        }
        el.hidden = false;
        el.style.transform = `translate(${Math.round(rect.x - 19)}px, ${Math.round(rect.y + rect.height - 10)}px)`;
      }
    },
    destroy() {
      cancelTimer();
      host.removeEventListener('pointerdown', onDown);
      host.removeEventListener('pointermove', onMove);
      host.removeEventListener('pointerup', onUp);
      host.removeEventListener('pointercancel', onCancel);
      host.removeEventListener('contextmenu', onContextMenu);
      delete host.dataset.paste;
      handles.anchor.remove();
      handles.head.remove();
    },
  };
}
