// The split view's preview pane: the rendered note beside its source, a
// divider between them, and scrolling that keeps both showing the same part.
//
// Rendering stays off the typing path: a change only arms a 60 ms timer, and
// the render then runs in slices of a few milliseconds (only pieces whose text
// changed are parsed again, see render-preview.ts), yielding to the page in
// between, so a keystroke never waits for more than one slice.

import type { AssetStorage } from '../../store/asset-storage';
import { openInNewContext } from '../view/open-link';
import { interpolateScroll } from './interpolate-scroll';
import { LazyPreviewRenderer as PreviewRenderer, previewClickTarget } from './lazy-renderer';

/** Pause after a change before the preview follows. */
export const PREVIEW_DELAY_MS = 60;
/** The longest slice of rendering between two yields to the page. */
const SLICE_MS = 8;
const MIN_WIDTH = 25;
const MAX_WIDTH = 75;
const WIDTH_STEP = 5;

export interface PreviewTimers {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/** What the pane needs of the editor. */
export interface PreviewEditor {
  getText(): string;
  refreshLayout?(): void;
}

/** The narrow-layout condition: a media query list or anything shaped like one. */
export interface NarrowCondition {
  readonly matches: boolean;
  addEventListener(type: 'change', listener: () => void): void;
}

export interface SplitPreviewOptions {
  /** Holds both panes. */
  panes: HTMLElement;
  /** The source pane's scrolling element. */
  sourceScroller: HTMLElement;
  /** The narrow layout's Source/Preview switch goes before this element. */
  switchBefore: HTMLElement;
  narrow: NarrowCondition;
  editor: PreviewEditor;
  assets: () => AssetStorage | null;
  openWikiLink: (target: string) => void;
  /** Opens a web or mail address outside the app (the editor's path by default). */
  openAddress?: (address: string) => void;
  timers: PreviewTimers;
}

type Pane = 'source' | 'preview';

export class SplitPreview {
  readonly divider: HTMLDivElement;
  readonly section: HTMLElement;
  readonly article: HTMLElement;
  readonly switcher: HTMLDivElement;
  private readonly renderer: PreviewRenderer;
  private enabled = false;
  private choice: Pane = 'source';
  private timer: unknown = null;
  /** The editor's text as last read; null once `refresh` says it changed. */
  private text: string | null = null;
  private width = 50;
  private leader: Pane = 'source';
  /** Tables the user scrolled sideways: offset by the table's source line, restored when the table is drawn anew. */
  private readonly tableScroll = new Map<string, number>();
  /** Per pane, the offset synchronisation last gave it; its own scroll event is not the user's. */
  private readonly setBySync: Record<Pane, number | null> = { source: null, preview: null };
  /**
   * The frame in which the panes are lined up after a render, or null. Until
   * then the preview's scroll events come from the render, not the reader.
   */
  private syncFrame: number | null = null;

  constructor(private readonly options: SplitPreviewOptions) {
    const doc = options.panes.ownerDocument;
    this.divider = doc.createElement('div');
    this.divider.className = 'zelvaquip-split-divider';
    for (const [name, value] of [
      ['tabindex', '0'],
      ['role', 'separator'],
      ['aria-label', 'Resize Markdown source'],
      ['aria-orientation', 'vertical'],
      ['aria-valuemin', String(MIN_WIDTH)],
      ['aria-valuemax', String(MAX_WIDTH)],
    ]) {
      this.divider.setAttribute(name, value);
    }
    this.section = doc.createElement('section');
    this.section.className = 'zelvaquip-preview';
    this.section.setAttribute('aria-label', 'Markdown preview');
    this.section.tabIndex = 0;
    this.article = doc.createElement('article');
    this.article.className = 'zelvaquip-preview-article';
    this.section.append(this.article);
    this.switcher = this.buildSwitch(doc);
    this.renderer = new PreviewRenderer(this.article);
    options.panes.append(this.divider, this.section);
    options.switchBefore.before(this.switcher);
    this.setWidth(50);
    this.wireDivider();
    this.wireClicks();
    this.wireScrolling();
    options.narrow.addEventListener('change', () => this.show('source'));
    this.show('source');
  }

  get isEnabled(): boolean {
    return this.enabled;
  }

  /** Whether the preview section is showing. */
  get isShown(): boolean {
    return !this.section.hidden;
  }

  setEnabled(on: boolean): void {
    this.enabled = on;
    this.options.panes.classList.toggle('zelvaquip-split', on);
    if (!on) {
      this.cancel();
      this.text = null;
      this.tableScroll.clear();
      this.renderer.clear();
    }
    this.show('source');
  }

  /** Shows the source or, on the narrow layout while enabled, the preview. */
  show(choice: Pane): void {
    const { panes, sourceScroller, narrow } = this.options;
    const narrowNow = narrow.matches;
    this.choice = choice === 'preview' && this.enabled && narrowNow ? 'preview' : 'source';
    this.switcher.hidden = !(this.enabled && narrowNow);
    for (const button of this.switcher.querySelectorAll('button')) button.setAttribute('aria-pressed', String(button.value === this.choice));
    this.divider.hidden = !(this.enabled && !narrowNow);
    this.section.hidden = !this.enabled || (narrowNow && this.choice === 'source');
    const reading = this.enabled && narrowNow && this.choice === 'preview';
    sourceScroller.inert = reading;
    panes.classList.toggle('zelvaquip-reading', reading);
    if (this.section.hidden) this.options.editor.refreshLayout?.();
    else this.refresh(true);
  }

  /**
   * Follows the editor's text: at once (a note was loaded: the preview goes
   * to its top), or after a pause that later changes share.
   */
  refresh(atOnce = false): void {
    this.text = null;
    if (!this.enabled || this.section.hidden) return;
    this.leader = 'source';
    if (atOnce) {
      this.cancel();
      this.tableScroll.clear();
      this.section.scrollTop = 0;
      this.setBySync.preview = this.section.scrollTop;
      this.renderSlice();
    } else if (this.timer === null) {
      this.timer = this.options.timers.setTimeout(() => this.renderSlice(), PREVIEW_DELAY_MS);
    }
  }

  /** A render is scheduled or under way. */
  get pending(): boolean {
    return this.timer !== null;
  }

  /** The source width in percent. */
  get sourceWidth(): number {
    return this.width;
  }

  private cancel(): void {
    if (this.timer !== null) this.options.timers.clearTimeout(this.timer);
    this.timer = null;
  }

  /**
   * One slice of a render. The text is read again when `refresh` said it
   * changed, so edits meanwhile are included; joining a long note's lines is
   * a few milliseconds, not to be paid by every slice.
   */
  private renderSlice(): void {
    this.timer = null;
    if (!this.enabled || this.section.hidden) return;
    const { timers, editor, assets } = this.options;
    const started = timers.now();
    const deadline = () => timers.now() - started >= SLICE_MS;
    if (this.text === null) {
      this.text = editor.getText();
      // Joining a long note is a slice's worth on its own.
      if (deadline()) {
        this.timer = timers.setTimeout(() => this.renderSlice(), 0);
        return;
      }
    }
    const done = this.renderer.renderWithin(this.text, assets(), deadline);
    if (!done) {
      this.timer = timers.setTimeout(() => this.renderSlice(), 0);
      return;
    }
    for (const [line, offset] of this.tableScroll) {
      const wrapper = this.renderer.elementForLine(Number(line))?.parentElement;
      if (wrapper?.classList.contains('zelvaquip-preview-table') && wrapper.scrollLeft !== offset) wrapper.scrollLeft = offset;
    }
    this.syncAfterLayout();
  }

  /**
   * Lines the panes up in the next frame: measuring both panes right after
   * the render's writes would lay the preview out inside the render's slice,
   * and the frame lays it out anyway.
   */
  private syncAfterLayout(): void {
    const align = () => {
      this.syncFrame = null;
      this.sync();
      this.setBySync.preview = this.section.scrollTop;
    };
    if (typeof requestAnimationFrame !== 'function') return align();
    if (this.syncFrame === null) this.syncFrame = requestAnimationFrame(align);
  }

  private element(pane: Pane): HTMLElement {
    return pane === 'source' ? this.options.sourceScroller : this.section;
  }

  /** Scrolls the follower to the leader's place through the blocks both panes show. */
  private sync(): void {
    if (!this.enabled || this.section.hidden) return;
    const leader = this.element(this.leader);
    const followerPane: Pane = this.leader === 'source' ? 'preview' : 'source';
    const follower = this.element(followerPane);
    const source = this.options.sourceScroller;
    const rangeLeader = leader.scrollHeight - leader.clientHeight;
    const rangeFollower = follower.scrollHeight - follower.clientHeight;
    if (rangeLeader <= 0 || rangeFollower <= 0 || this.section.clientHeight === 0) return;
    const sourceTop = source.getBoundingClientRect().top - source.scrollTop;
    const previewTop = this.section.getBoundingClientRect().top - this.section.scrollTop;
    const pairs: Array<[number, number]> = [];
    for (const line of source.querySelectorAll<HTMLElement>('.zelvaquip-line[data-line]')) {
      const block = this.renderer.elementForLine(Number(line.dataset.line));
      if (!block) continue;
      const inSource = line.getBoundingClientRect().top - sourceTop;
      const inPreview = block.getBoundingClientRect().top - previewTop;
      pairs.push(this.leader === 'source' ? [inSource, inPreview] : [inPreview, inSource]);
    }
    pairs.sort((a, b) => a[0] - b[0]);
    follower.scrollTop = interpolateScroll(leader.scrollTop, rangeLeader, rangeFollower, pairs);
    this.setBySync[followerPane] = follower.scrollTop;
  }

  private wireScrolling(): void {
    this.article.addEventListener(
      'scroll',
      (e) => {
        const wrapper = e.target;
        if (!(wrapper instanceof HTMLElement) || !wrapper.classList.contains('zelvaquip-preview-table')) return;
        const line = wrapper.firstElementChild?.getAttribute('data-source-line');
        if (line != null) this.tableScroll.set(line, wrapper.scrollLeft);
      },
      true,
    );
    for (const pane of ['source', 'preview'] as const) {
      this.element(pane).addEventListener('scroll', () => {
        if (pane === 'preview' && this.syncFrame !== null) return;
        const top = this.element(pane).scrollTop;
        if (top === this.setBySync[pane]) return;
        this.setBySync[pane] = null;
        this.leader = pane;
        this.sync();
      });
    }
    const Observer = globalThis.ResizeObserver;
    if (!Observer) return;
    // The editor redraws for a new width only: the article's height changes with every render.
    let sourceWidth = -1;
    const observer = new Observer(() => {
      if (!this.enabled) return;
      const width = this.options.sourceScroller.clientWidth;
      if (width !== sourceWidth) {
        sourceWidth = width;
        this.options.editor.refreshLayout?.();
      }
      this.sync();
    });
    observer.observe(this.options.sourceScroller);
    observer.observe(this.article);
  }

  private wireClicks(): void {
    const open = (target: EventTarget | null): boolean => {
      const asked = previewClickTarget(target);
      if (!asked) return false;
      if (asked.kind === 'wiki') this.options.openWikiLink(asked.target);
      else (this.options.openAddress ?? openInNewContext)(asked.address);
      return true;
    };
    this.article.addEventListener('click', (e) => {
      if (open(e.target)) e.preventDefault();
    });
    this.article.addEventListener('keydown', (e) => {
      // Buttons click themselves on Enter; links here are not real anchors and need the key.
      if (e.key !== 'Enter' || !(e.target instanceof Element) || !e.target.matches('a[data-href]')) return;
      if (open(e.target)) e.preventDefault();
    });
  }

  private setWidth(percent: number): void {
    this.width = Math.round(Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, percent)));
    this.options.panes.style.setProperty('--source-width', `${this.width}%`);
    this.divider.setAttribute('aria-valuenow', String(this.width));
  }

  private wireDivider(): void {
    const divider = this.divider;
    divider.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      divider.setPointerCapture?.(e.pointerId);
      const move = (ev: PointerEvent) => {
        const box = this.options.panes.getBoundingClientRect();
        if (box.width > 0) this.setWidth(((ev.clientX - box.left) / box.width) * 100);
      };
      const end = () => {
        divider.removeEventListener('pointermove', move);
        divider.removeEventListener('pointerup', end);
        divider.removeEventListener('pointercancel', end);
      };
      divider.addEventListener('pointermove', move);
      divider.addEventListener('pointerup', end);
      divider.addEventListener('pointercancel', end);
    });
    divider.addEventListener('dblclick', () => this.setWidth(50));
    divider.addEventListener('keydown', (e) => {
      if (e.key === 'ArrowLeft') this.setWidth(this.width - WIDTH_STEP);
      else if (e.key === 'ArrowRight') this.setWidth(this.width + WIDTH_STEP);
      else if (e.key === 'Home') this.setWidth(50);
      else return;
      e.preventDefault();
    });
  }

  private buildSwitch(doc: Document): HTMLDivElement {
    const group = doc.createElement('div');
    group.className = 'zelvaquip-segmented zelvaquip-split-switch';
    group.setAttribute('role', 'group');
    group.setAttribute('aria-label', 'Split view');
    for (const [value, label] of [
      ['source', 'Source'],
      ['preview', 'Preview'],
    ] as const) {
      const button = doc.createElement('button');
      button.type = 'button';
      button.value = value;
      button.textContent = label;
      button.addEventListener('click', () => this.show(value));
      group.append(button);
    }
    return group;
  }
}
