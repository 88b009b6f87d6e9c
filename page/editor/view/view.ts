// The editor's view: draws the note inside the host element and turns
// screen events into positions for the controller. It is not an editable
// element; the text is drawn as ordinary elements, the caret and selection
// on an overlay, and all keyboard and input-method text arrives through an
// invisible text area that follows the caret.
//
// A drawing reads the buffer, the line model and the selection from the
// controller and reports nothing back except rectangles and input events.

import type { DrawnText } from './caret-layer';
import { SelectionLayer } from './caret-layer';
import { DraftMarks } from './draft-marks';
import { caretRect, pointToPosition } from './hit-test';
import { InputBridge } from './input-area';
import { LineDrawing } from './line-drawing';
import type { LineWindow } from './line-drawing';
import { activeSpanOf } from './line-render';
import type { ActiveSpan } from './line-render';
import type { Rect } from '../commands/menu-state';
import type { Position } from '../model/position';
import { isCollapsed } from '../model/position';
import { areaBounds, nearestScrollingAncestor, scrollAreaBy, scrollDeltaForCaret } from './scroll-follow';
import type { ScrollArea } from './scroll-follow';
import type { TouchHandle } from './touch-handler';
import { attachTouch } from './touch-handler';
import type { CreateEditorView, EditorView, EditorViewHost, RemoteCursor } from './view-port';
import { pressTargetOf } from './view-port';
import { ESTIMATED_LINE_HEIGHT, isVirtualized, OVERSCAN_LINES, OVERSCAN_PIXELS } from './virtual-lines';

export interface EditorViewOptions {
  /** Hand the text before the caret to the input area (soft keyboards); default: on Android. */
  contextInput?: boolean;
  /** Whether the primary pointer is coarse; default: the media query. */
  coarsePointer?: () => boolean;
}

/** A drawn line kept in place across a drawing: its line and its top on screen. */
interface ScrollAnchor {
  line: number;
  top: number;
}

/** Where the editor sits in the area that scrolls it, in screen coordinates. */
interface AreaGeometry {
  area: ScrollArea;
  bounds: { top: number; bottom: number };
  contentTop: number;
}

function sameGeometry(a: AreaGeometry, b: AreaGeometry): boolean {
  return a.area === b.area && a.contentTop === b.contentTop && a.bounds.top === b.bounds.top && a.bounds.bottom === b.bounds.bottom;
}

/**
 * The view of one editor in one host element. Invariant: between
 * `mount` (the constructor) and `destroy` the host holds, in this order,
 * the content element, the selection layer, the remote-cursor layer, the
 * caret, the input area and the touch handles.
 */
export class MarkdownView implements EditorView {
  readonly content: HTMLDivElement;
  readonly drawing: LineDrawing;
  readonly selectionLayer: SelectionLayer;
  readonly input: InputBridge;
  private readonly touch: TouchHandle;
  private readonly removers: (() => void)[] = [];
  private readonly drawn: DrawnText;
  private readonly draftMarks = new DraftMarks();
  private readonly coarse: () => boolean;
  private mouseDragging = false;
  /** The span drawn last, and the one kept while a mouse button is held (see listenMouse). */
  private drawnSpan: ActiveSpan | null = null;
  private heldSpan: ActiveSpan | null | undefined = undefined;
  private hadRemoteCursors = false;
  private destroyed = false;
  /**
   * The geometry read after the last drawing's DOM writes, kept until
   * something scrolls or resizes, so that the next drawing can choose its
   * lines without forcing a layout first. Null when it may be stale.
   */
  private geometry: AreaGeometry | null = null;
  /**
   * The area that scrolls the editor, found by walking the computed styles
   * of the host's ancestors; kept until the window or the content changes
   * size, since only then can another ancestor start or stop scrolling.
   * Undefined when it must be found again.
   */
  private area: ScrollArea | undefined = undefined;
  /**
   * Whether drawings add the lines beyond the visible part. The first
   * screen of a long note is drawn without them, so that it shows sooner;
   * they follow once it has been painted.
   */
  private overscan = false;
  private overscanPending = false;

  constructor(
    private readonly host: HTMLElement,
    private readonly editor: EditorViewHost,
    options: EditorViewOptions = {},
  ) {
    host.classList.add('zelvaquip-host');
    this.content = document.createElement('div');
    this.content.className = 'zelvaquip-content';
    host.appendChild(this.content);
    this.drawing = new LineDrawing(this.content);
    this.selectionLayer = new SelectionLayer(host);
    this.drawn = {
      holderOf: (line) => this.drawing.byLine.get(line) ?? null,
      lineLength: (line) => (line >= 0 && line < editor.buffer.lineCount ? editor.buffer.getLineLength(line) : 0),
      drawnRange: () => this.drawing.drawn,
    };
    this.input = new InputBridge(
      host,
      {
        onKeyDown: (e) => void editor.handleKeyDown(e),
        onTextInput: (text, replaceBefore) => editor.handleTextInput(text, replaceBefore),
        onCompositionEnd: (text) => editor.handleTextInput(text),
        onReplaceRange: (from, to, text) => {
          editor.selectTouchRange({ anchor: from, head: to });
          editor.handleTextInput(text);
        },
        onPaste: (text) => editor.handlePaste(text),
        onPasteImage: (image) => void editor.insertImageBlob(image, image.name).catch(() => undefined),
        onCopy: () => editor.handleCopy(),
        onCut: () => editor.handleCut(),
        onFocusChange: (focused) => editor.setFocused(focused),
      },
      { contextMode: options.contextInput },
    );
    const media = typeof matchMedia === 'function' ? matchMedia('(pointer: coarse)') : null;
    this.coarse = options.coarsePointer ?? (() => media?.matches ?? false);
    this.touch = attachTouch(host, () => editor.buffer, (x, y) => this.pointToPosition(x, y), {
      getSelection: () => editor.getSelection(),
      tap: (target, position) => editor.handleTap(pressTargetOf(target), position),
      select: (selection) => editor.selectTouchRange(selection),
      holderOf: this.drawn.holderOf,
    });
    this.listenMouse();
    this.listenDrops();
    this.listenLayout();
  }

  private on<K extends keyof WindowEventMap>(target: Window, type: K, handler: (e: WindowEventMap[K]) => void, options?: AddEventListenerOptions): void;
  private on<K extends keyof HTMLElementEventMap>(target: HTMLElement, type: K, handler: (e: HTMLElementEventMap[K]) => void, options?: AddEventListenerOptions): void;
  private on(target: EventTarget, type: string, handler: (e: never) => void, options?: AddEventListenerOptions): void {
    const listener = handler as unknown as EventListener;
    target.addEventListener(type, listener, options);
    this.removers.push(() => target.removeEventListener(type, listener, options));
  }

  private listenMouse(): void {
    this.on(this.host, 'mousedown', (e) => {
      if (e.button !== 0) return;
      const target = e.target instanceof Element ? e.target : null;
      if (target?.closest('.zelvaquip-writing button, .zelvaquip-handle, .zelvaquip-input-bridge')) return;
      // The drawn text is not selectable: the editor draws its own selection
      // and the input area must keep focus.
      e.preventDefault();
      const position = this.pointToPosition(e.clientX, e.clientY);
      const press = pressTargetOf(target);
      this.mouseDragging = press.kind === 'text' || press.kind === 'link' || press.kind === 'tag' || press.kind === 'wikilink';
      // While the button is held the lines keep the markers they showed at
      // the press: revealing them under a moving selection would re-wrap
      // the text under the pointer, and the selection would end elsewhere
      // than aimed. They follow the selection once the button is released.
      if (this.mouseDragging) this.heldSpan = this.drawnSpan;
      this.editor.handlePointerDown({
        target: press,
        position,
        clickCount: e.detail || 1,
        shiftKey: e.shiftKey,
        ctrlKey: e.ctrlKey,
        metaKey: e.metaKey,
      });
    });
    this.on(window, 'mousemove', (e) => {
      if (!this.mouseDragging) return;
      if ((e.buttons & 1) === 0) {
        this.endMouseDrag();
        return;
      }
      this.editor.handlePointerMove(this.pointToPosition(e.clientX, e.clientY));
    });
    this.on(window, 'mouseup', () => this.endMouseDrag());
  }

  private endMouseDrag(): void {
    if (!this.mouseDragging) return;
    this.mouseDragging = false;
    this.heldSpan = undefined;
    this.editor.handlePointerUp();
    this.editor.scheduleRender(false);
  }

  private listenDrops(): void {
    const hasFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes('Files');
    this.on(this.host, 'dragover', (e) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
      this.host.classList.add('zelvaquip-drag-over');
    });
    this.on(this.host, 'dragleave', () => this.host.classList.remove('zelvaquip-drag-over'));
    this.on(this.host, 'drop', (e) => {
      this.host.classList.remove('zelvaquip-drag-over');
      if (!hasFiles(e)) return;
      e.preventDefault();
      const files = Array.from(e.dataTransfer?.files ?? []).filter((f) => f.type.startsWith('image/'));
      if (files.length === 0) return;
      void this.editor.dropFiles(files, this.pointToPosition(e.clientX, e.clientY)).catch(() => undefined);
    });
  }

  private listenLayout(): void {
    const schedule = (e: Event) => {
      // The input area scrolls inside itself as text goes in; no line moves.
      if (e.target === this.input.element) return;
      this.geometry = null;
      if (isVirtualized(this.editor.buffer.getLines())) this.editor.scheduleRender(false);
    };
    this.on(window, 'scroll', schedule, { capture: true, passive: true });
    this.on(window, 'resize', () => {
      this.geometry = null;
      this.area = undefined;
      this.drawing.forgetMeasures();
      this.editor.scheduleRender(false);
    });
    if (typeof ResizeObserver === 'function') {
      let width = -1;
      let height = -1;
      const observer = new ResizeObserver(() => {
        const w = this.content.clientWidth;
        const h = this.content.clientHeight;
        // Fonts, styles or images may have changed heights of lines that
        // were not drawn again. A height the known line heights add up to
        // is the drawing's own (spacers resized, a line measured anew):
        // measuring every drawn line again for it fell on the next keystroke.
        if (h !== height) {
          if (!this.drawing.heightsExplain(h)) this.drawing.forgetMeasures();
          this.area = undefined;
        }
        height = h;
        if (w !== width) {
          this.drawing.forgetMeasures();
          // Wrapping changed, so the caret and line heights moved.
          this.geometry = null;
          this.area = undefined;
          if (width >= 0) this.editor.scheduleRender(false);
          width = w;
        }
      });
      observer.observe(this.content);
      this.removers.push(() => observer.disconnect());
    }
  }

  /** The hit test: the text position under the screen point. */
  pointToPosition(x: number, y: number): Position {
    // The input area follows the caret and would answer for the point
    // under it (a drag always ends there), so it steps aside meanwhile.
    const style = this.input.element.style;
    style.visibility = 'hidden';
    try {
      return pointToPosition(this.content, this.editor.buffer, x, y);
    } finally {
      style.visibility = '';
    }
  }

  /** The caret rectangle of `pos` relative to the host, or null when its line is not drawn. */
  caretRect(pos: Position, block = false): Rect | null {
    return caretRect(this.drawn.holderOf, pos, block, this.host.getBoundingClientRect());
  }

  getLastCaretRect(): Rect {
    return this.selectionLayer.getLastCaretRect();
  }

  isComposing(): boolean {
    return this.input.isComposing();
  }

  isInputFocused(): boolean {
    return this.input.isFocused();
  }

  /**
   * The lines to draw: the visible part by the known line heights plus
   * OVERSCAN_LINES on each side, or a window centred on the caret's line when
   * the caret must be followed and lies outside.
   */
  computeViewportWindow(followCaret: boolean, caretLine: number, geometry: AreaGeometry = this.readGeometry()): LineWindow {
    const heights = this.drawing.heights;
    const count = this.editor.buffer.lineCount;
    const { bounds, contentTop } = geometry;
    const height = Math.max(0, bounds.bottom - bounds.top) || window.innerHeight || 900;
    const start = Math.max(0, bounds.top - contentTop);
    const end = start + height;
    const lines = this.overscan ? OVERSCAN_LINES : 0;
    const pixels = this.overscan ? OVERSCAN_PIXELS : 0;
    let first = Math.max(0, heights.lineAt(start) - lines, heights.lineAt(start - pixels));
    let last = Math.min(count - 1, heights.lineAt(end) + lines, heights.lineAt(end + pixels));
    if (followCaret && (caretLine < first || caretLine > last)) {
      const half = Math.ceil(height / ESTIMATED_LINE_HEIGHT / 2) + lines;
      first = Math.max(0, caretLine - half);
      last = Math.min(count - 1, caretLine + half);
    }
    return { first, last };
  }

  /** The element drawn for `line` itself: its line block or its table row. */
  private ownElement(line: number): HTMLElement | null {
    const holder = this.drawing.byLine.get(line);
    if (!holder) return null;
    if (holder.dataset.line === String(line)) return holder;
    return holder.querySelector<HTMLElement>(`tr[data-line="${line}"]`);
  }

  private scrollArea(): ScrollArea {
    if (this.area === undefined || (this.area !== null && !this.area.contains(this.host))) this.area = nearestScrollingAncestor(this.host);
    return this.area;
  }

  private readGeometry(): AreaGeometry {
    const area = this.scrollArea();
    return { area, bounds: areaBounds(area), contentTop: this.content.getBoundingClientRect().top };
  }

  /** Scrolls the area; what was known of the geometry no longer holds. */
  private scrollBy(area: ScrollArea, delta: number): void {
    if (delta === 0) return;
    this.geometry = null;
    scrollAreaBy(area, delta);
  }

  /** The first drawn line at the top of the visible area, to keep in place. */
  private captureAnchor({ bounds, contentTop }: AreaGeometry): ScrollAnchor | null {
    if (this.drawing.drawn === null) return null;
    const heights = this.drawing.heights;
    let line = heights.lineAt(Math.max(0, bounds.top - contentTop));
    for (let tries = 0; tries < 4 && line < heights.count; tries++, line++) {
      const el = this.ownElement(line);
      if (el) return { line, top: el.getBoundingClientRect().top };
    }
    return null;
  }

  render(followCaret: boolean): Rect | null {
    if (this.destroyed) return null;
    const { editor } = this;
    const buffer = editor.buffer;
    const selection = editor.getSelection();
    const head = buffer.clampPosition(selection.head);
    const vim = editor.getVimMode();
    const mode = editor.getViewMode();
    const focused = editor.isFocused();
    this.input.syncContext(buffer.getLineText(head.line), vim === 'insert' && isCollapsed(selection) ? head.col : null);

    if (!this.host.classList.contains(`zelvaquip-mode-${mode}`)) {
      this.host.classList.remove('zelvaquip-mode-hybrid', 'zelvaquip-mode-source');
      this.host.classList.add(`zelvaquip-mode-${mode}`);
    }
    const virtual = isVirtualized(buffer.getLines());
    this.drawing.trackLines(buffer, mode);
    // Found before anything is drawn: kept from the last drawing when
    // nothing has moved since, else read now, while the layout is clean.
    const kept = this.geometry;
    const before = virtual ? (kept ?? this.readGeometry()) : null;
    const anchor = before && !followCaret ? this.captureAnchor(before) : null;
    const window = before ? this.computeViewportWindow(followCaret, head.line, before) : null;
    const span = this.heldSpan !== undefined ? this.heldSpan : activeSpanOf(selection, focused);
    this.drawnSpan = span;
    if (window && !this.overscan && !this.overscanPending) {
      this.overscanPending = true;
      requestAnimationFrame(() =>
        setTimeout(() => {
          this.overscan = true;
          if (!this.destroyed) editor.scheduleRender(false);
        }, 0),
      );
    }
    this.drawing.draw({
      buffer,
      lineModel: editor.lineModel,
      ctx: {
        span,
        caret: head,
        mode,
        assets: editor.getAssetStore(),
        onImageLoad: () => {
          this.drawing.forgetMeasures();
          editor.scheduleRender(false);
        },
      },
      window,
    });
    this.draftMarks.draw(editor.drafts, this.drawn.holderOf, (offset) => buffer.offsetToPosition(offset).line);

    // From here every layout read comes before the writes that follow it,
    // so the drawing is laid out once.
    if (virtual) {
      // A draft's text grows inside a drawn line.
      if (editor.drafts.drafts.size > 0) this.drawing.forgetMeasures();
      this.drawing.measure(editor.lineModel);
    }
    const geometry = virtual || followCaret ? this.readGeometry() : null;
    this.geometry = geometry;
    // Something moved the editor without a scroll or resize event: the kept
    // geometry chose the wrong lines, so draw again with the one just read.
    if (before && before === kept && geometry && !sameGeometry(before, geometry)) editor.scheduleRender(false);
    if (anchor && geometry) {
      const el = this.ownElement(anchor.line);
      if (el) this.scrollBy(geometry.area, el.getBoundingClientRect().top - anchor.top);
    }
    const hostRect = this.host.getBoundingClientRect();

    const caretDrawn = window === null || this.drawing.byLine.has(head.line);
    const rect = this.selectionLayer.update(this.drawn, selection, vim, focused && caretDrawn, hostRect);
    this.touch.update(focused && caretDrawn);
    const cursors = editor.getRemoteCursors();
    if (cursors.length > 0 || this.hadRemoteCursors) this.updateRemoteCursors(cursors);
    // After the last layout read: placing the area's selection lays it out.
    this.input.syncText(buffer, selection);
    if (!caretDrawn) return null;
    this.input.moveToCaret(rect);
    if (followCaret && focused && geometry) {
      const { area, bounds } = geometry;
      this.scrollBy(area, scrollDeltaForCaret(bounds.top, bounds.bottom, hostRect.top + rect.y, rect.height, this.coarse()));
    }
    return rect;
  }

  updateRemoteCursors(cursors: readonly RemoteCursor[]): void {
    this.hadRemoteCursors = cursors.length > 0;
    this.selectionLayer.updateRemoteCursors(this.drawn, cursors);
  }

  focus(): void {
    this.input.focus();
  }

  lineElement(line: number): HTMLElement | null {
    return this.drawing.byLine.get(line) ?? null;
  }

  pageTarget(direction: 1 | -1): Position | null {
    const head = this.editor.buffer.clampPosition(this.editor.getSelection().head);
    const rect = this.caretRect(head);
    if (!rect) return null;
    const area = this.scrollArea();
    const bounds = areaBounds(area);
    // A page is what the area shows, less a line that stays in sight.
    const page = Math.max(ESTIMATED_LINE_HEIGHT, bounds.bottom - bounds.top - ESTIMATED_LINE_HEIGHT);
    const hostBox = this.host.getBoundingClientRect();
    const x = hostBox.left + rect.x + 1;
    const offset = hostBox.top + rect.y + rect.height / 2 - this.content.getBoundingClientRect().top + direction * page;
    this.scrollBy(area, direction * page);
    // The lines now in sight are drawn before the point is looked up.
    this.render(false);
    const y = this.content.getBoundingClientRect().top + offset;
    return this.pointToPosition(x, Math.min(Math.max(y, bounds.top + 1), bounds.bottom - 1));
  }

  scrollLineToTop(line: number): void {
    const area = this.scrollArea();
    let el = this.ownElement(line);
    if (!el) {
      // Not drawn: scroll to where the known heights put it, draw, then settle.
      const bounds = areaBounds(area);
      const top = this.content.getBoundingClientRect().top + this.drawing.offsetOf(line);
      this.scrollBy(area, top - bounds.top);
      this.render(false);
      el = this.ownElement(line);
    }
    if (el) this.scrollBy(area, el.getBoundingClientRect().top - areaBounds(area).top);
  }

  keepLineStill(line: number, change: () => void): void {
    const area = this.scrollArea();
    const before = this.ownElement(line)?.getBoundingClientRect().top;
    const bounds = areaBounds(area);
    change();
    if (before === undefined || before < bounds.top || before > bounds.bottom) return;
    const after = this.ownElement(line)?.getBoundingClientRect().top;
    if (after !== undefined && after !== before) this.scrollBy(area, after - before);
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    for (const remove of this.removers.splice(0)) remove();
    this.touch.destroy();
    this.input.destroy();
    this.selectionLayer.destroy();
    this.draftMarks.clear();
    this.drawing.clear();
    this.content.remove();
    this.host.classList.remove('zelvaquip-drag-over', 'zelvaquip-mode-hybrid', 'zelvaquip-mode-source');
  }
}

/** Creates the view of `editor` in `host`; `destroy` removes everything it added. */
export const createEditorView: CreateEditorView = (host, editor) => new MarkdownView(host, editor);
