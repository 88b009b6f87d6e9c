import { h } from '../dom';

/** A heading as the editor reports it. */
export interface Heading {
  line: number;
  level: number;
  title: string;
}

export interface ContentsEditor {
  getHeadings(): Heading[];
  goToHeading(line: number): void;
  focus(): void;
}

export interface ContentsPanelOptions {
  /** The main column: the panel lives in it and its right edge bounds the room. */
  main: HTMLElement;
  /** The text's scrolling area, whose position the outline follows. */
  scroller: HTMLElement;
  /** The element whose right edge is where the text ends (the page, or the preview's article in split view). */
  textEdge(): HTMLElement;
  narrow: { readonly matches: boolean; addEventListener(type: 'change', listener: () => void): void };
  editor: ContentsEditor;
  /** Runs a function at the next frame. */
  frame(fn: () => void): void;
}

/** The room beside the text that makes the outline persistent. */
export const OUTLINE_ROOM = 152;
/** How far below the top of the scrolling area a heading still counts as reached. */
const REACHED = 40;
const TRIGGER_BARS = 20;

/**
 * The open note's headings: a popup behind a small trigger, or a persistent
 * outline beside the text when there is room, following the scroll position.
 * Invariants: `persistent` is always wanted && !dismissed && headings worth
 * an outline, as of the last re-evaluation; the list is shown exactly when
 * persistent or while the popup is open; `current` is an index into `shown`.
 */
export class ContentsPanel {
  readonly panel: HTMLElement;
  readonly list: HTMLDivElement;
  private readonly trigger: HTMLButtonElement;
  private headings: Heading[] = [];
  /** The headings the list shows, in order. */
  private shown: Heading[] = [];
  private buttons: HTMLButtonElement[] = [];
  private wanted = false;
  private dismissed = false;
  private persistent = false;
  /** `wanted` as of the last re-evaluation. */
  private evaluatedWanted = false;
  private current = -1;
  private lastPointer = 'mouse';
  private observer: ResizeObserver | null = null;
  private observedEdge: HTMLElement | null = null;
  private readonly outsidePress = (e: Event) => {
    if (!this.panel.contains(e.target as Node)) this.closePopup();
  };

  constructor(private readonly options: ContentsPanelOptions) {
    this.trigger = h('button', { class: 'zelvaquip-contents-trigger', type: 'button', 'aria-label': 'Table of contents', 'aria-expanded': 'false', 'aria-controls': 'zelvaquip-contents-list', hidden: true });
    this.list = h('div', { class: 'zelvaquip-contents-list', id: 'zelvaquip-contents-list', hidden: true });
    this.panel = h('nav', { class: 'zelvaquip-contents', 'aria-label': 'Table of contents' }, this.trigger, this.list);
    options.main.append(this.panel);
    this.wireTrigger();
    this.wirePanel();
    options.scroller.addEventListener('scroll', () => options.frame(() => this.updateCurrent()), { passive: true });
    options.narrow.addEventListener('change', () => this.measure());
    const Observer = globalThis.ResizeObserver;
    if (Observer) {
      const observer = new Observer(() => this.measure());
      observer.observe(options.main);
      observer.observe(options.scroller);
      this.observer = observer;
    }
    this.refresh();
    this.measure();
  }

  /** The list is shown as a popup, not persistently. */
  isPopup(): boolean {
    return !this.list.hidden && !this.persistent;
  }

  /** The list is shown, either way. */
  get isShown(): boolean {
    return !this.list.hidden;
  }

  /** The palette's action: hides what is shown, else brings the panel back and opens it. */
  toggle(): void {
    if (!this.list.hidden) {
      this.hide();
      return;
    }
    this.dismissed = false;
    this.reevaluate(true);
    if (!this.persistent) this.openPopup();
  }

  /** Closes the outline (it stays closed until toggled) or the popup. */
  hide(): void {
    if (this.persistent) {
      this.dismissed = true;
      this.reevaluate(true);
    } else {
      this.closePopup();
    }
    if (!this.options.narrow.matches) this.options.editor.focus();
  }

  /** Reads the headings again; call after every change of the text. */
  refresh(): void {
    const next = this.options.editor.getHeadings();
    if (sameHeadings(next, this.headings)) return;
    this.headings = next;
    if (this.reevaluate(false)) return;
    this.updateTrigger();
    if (!this.list.hidden) this.fill();
  }

  /** Measures the room beside the text; call when the text's element may have changed (view modes). */
  measure(): void {
    const { main, narrow, textEdge } = this.options;
    const edge = textEdge();
    if (this.observer && edge !== this.observedEdge) {
      if (this.observedEdge) this.observer.unobserve(this.observedEdge);
      this.observer.observe(edge);
      this.observedEdge = edge;
    }
    const room = narrow.matches ? 0 : Math.max(0, main.getBoundingClientRect().right - edge.getBoundingClientRect().right);
    main.style.setProperty('--contents-margin', `${Math.round(room)}px`);
    this.wanted = room >= OUTLINE_ROOM;
    this.reevaluate(false);
    this.updateCurrent();
  }

  /** Recomputes persistence; true when anything changed. */
  private reevaluate(force: boolean): boolean {
    const first = this.headings[0];
    const worth = this.headings.length >= (first && first.level === 1 && first.line === 0 ? 2 : 1);
    const persistent = this.wanted && !this.dismissed && worth;
    if (!force && persistent === this.persistent && this.wanted === this.evaluatedWanted) return false;
    this.evaluatedWanted = this.wanted;
    this.persistent = persistent;
    this.closePopup();
    this.panel.classList.toggle('zelvaquip-contents-persistent', persistent);
    if (persistent) {
      this.list.hidden = false;
      this.fill();
    }
    this.updateTrigger();
    return true;
  }

  private updateTrigger(): void {
    const hidden = this.wanted || this.headings.length === 0;
    this.trigger.hidden = hidden;
    if (hidden) return;
    // Sizes go through the style object: the page's policy refuses style attributes.
    this.trigger.replaceChildren(
      ...this.headings.slice(0, TRIGGER_BARS).map((heading) => {
        const bar = h('span', { class: 'zelvaquip-contents-bar' });
        bar.style.width = `${100 - (heading.level - 1) * 13}%`;
        return bar;
      }),
    );
  }

  private fill(): void {
    const { headings } = this;
    if (headings.length === 0) {
      this.shown = [];
      this.buttons = [];
      this.current = -1;
      this.list.replaceChildren(h('p', { class: 'zelvaquip-contents-empty' }, 'Add a Markdown heading to see it here.'));
      return;
    }
    const first = headings[0];
    const skipFirst = this.persistent && first.level === 1 && first.line === 0 && headings.length > 1;
    this.shown = skipFirst ? headings.slice(1) : headings.slice();
    const top = Math.min(...this.shown.map((heading) => heading.level));
    this.buttons = this.shown.map((heading, index) => {
      const button = h('button', { class: 'zelvaquip-contents-item', type: 'button', title: heading.title }, heading.title);
      button.style.paddingLeft = `${10 + (heading.level - top) * 10}px`;
      button.addEventListener('click', () => this.choose(index));
      return button;
    });
    this.list.replaceChildren(...this.buttons);
    this.current = -1;
    this.updateCurrent();
  }

  private choose(index: number): void {
    const heading = this.shown[index];
    if (!heading) return;
    this.options.editor.goToHeading(heading.line);
    if (this.persistent) {
      this.options.editor.focus();
      this.setCurrent(index);
    } else {
      this.closePopup();
    }
  }

  /** Persistent only: marks the heading the text is scrolled to. */
  private updateCurrent(): void {
    if (!this.persistent || this.shown.length === 0) return;
    const scroller = this.options.scroller;
    if (scroller.scrollHeight - scroller.clientHeight > 0 && scroller.scrollTop >= scroller.scrollHeight - scroller.clientHeight - 1) {
      this.setCurrent(this.shown.length - 1);
      return;
    }
    const limit = scroller.getBoundingClientRect().top + REACHED;
    const headingLines = new Set(this.headings.map((heading) => heading.line));
    let reached = -1;
    let firstDrawn = Infinity;
    for (const element of scroller.querySelectorAll<HTMLElement>('.zelvaquip-line[data-line]')) {
      const line = Number(element.dataset.line);
      firstDrawn = Math.min(firstDrawn, line);
      if (headingLines.has(line) && element.getBoundingClientRect().top <= limit) reached = Math.max(reached, line);
    }
    if (reached < 0) reached = firstDrawn === Infinity ? -1 : firstDrawn - 1;
    let index = 0;
    for (let i = 0; i < this.shown.length; i++) if (this.shown[i].line <= reached) index = i;
    this.setCurrent(index);
  }

  private setCurrent(index: number): void {
    if (index === this.current) return;
    this.buttons[this.current]?.removeAttribute('aria-current');
    this.current = index;
    const button = this.buttons[index];
    if (!button) return;
    button.setAttribute('aria-current', 'location');
    if (this.list.contains(this.list.ownerDocument.activeElement)) return;
    // Scrolled inside the list only: scrollIntoView would move the page too.
    const top = button.offsetTop - this.list.offsetTop;
    if (top < this.list.scrollTop) this.list.scrollTop = top;
    else if (top + button.offsetHeight > this.list.scrollTop + this.list.clientHeight) this.list.scrollTop = top + button.offsetHeight - this.list.clientHeight;
  }

  private openPopup(focusFirst = false): void {
    if (this.persistent) return;
    this.fill();
    this.list.hidden = false;
    this.list.scrollTop = 0;
    this.trigger.setAttribute('aria-expanded', 'true');
    this.panel.ownerDocument.addEventListener('pointerdown', this.outsidePress, true);
    if (focusFirst) this.buttons[0]?.focus();
  }

  private closePopup(): void {
    this.panel.ownerDocument.removeEventListener('pointerdown', this.outsidePress, true);
    this.trigger.setAttribute('aria-expanded', 'false');
    if (!this.persistent) this.list.hidden = true;
  }

  private wireTrigger(): void {
    const trigger = this.trigger;
    trigger.addEventListener('pointerdown', (e) => (this.lastPointer = e.pointerType || 'mouse'));
    trigger.addEventListener('pointerenter', (e) => {
      if (e.pointerType === 'mouse') this.openPopup();
    });
    trigger.addEventListener('focus', () => {
      if (trigger.matches(':focus-visible')) this.openPopup();
    });
    trigger.addEventListener('click', (e) => {
      if (e.detail === 0) {
        this.openPopup(true);
      } else if (this.lastPointer === 'touch' || this.lastPointer === 'pen') {
        if (this.isPopup()) this.closePopup();
        else this.openPopup();
      } else {
        this.openPopup();
      }
      this.lastPointer = 'mouse';
    });
  }

  private wirePanel(): void {
    const panel = this.panel;
    panel.addEventListener('pointerleave', (e) => {
      if (e.pointerType !== 'mouse' || this.persistent) return;
      if (!panel.contains(panel.ownerDocument.activeElement)) this.closePopup();
    });
    panel.addEventListener('focusout', (e) => {
      if (this.persistent) return;
      const next = e.relatedTarget as Node | null;
      if (!next || !panel.contains(next)) this.closePopup();
    });
    panel.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape' || !this.isPopup()) return;
      e.preventDefault();
      this.closePopup();
      if (!this.options.narrow.matches) this.options.editor.focus();
    });
  }
}

function sameHeadings(a: readonly Heading[], b: readonly Heading[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i].line !== b[i].line || a[i].level !== b[i].level || a[i].title !== b[i].title) return false;
  return true;
}
