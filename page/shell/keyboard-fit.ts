// The on-screen keyboard on the narrow layout. Browsers keep the layout
// viewport when a keyboard opens and only shrink the visual one, so the main
// column is pinned to the visual viewport while the editor has the focus;
// the keyboard's height is estimated against the height the window had
// without it. The Android host sizes the page itself and does not use this.

/** A keyboard taller than this is open; a smaller change is a toolbar appearing. */
export const KEYBOARD_OPEN_PX = 120;
/** An open keyboard estimated under this was dismissed. */
export const KEYBOARD_CLOSED_PX = 60;

export interface ViewportPort {
  innerWidth(): number;
  innerHeight(): number;
  /** The visual viewport, where the browser has one. */
  visual(): { height: number; offsetTop: number; scale: number } | null;
}

export interface KeyboardFitHost {
  viewport: ViewportPort;
  narrow(): boolean;
  editorFocused(): boolean;
  /** The main column, pinned while the keyboard is tracked. */
  main: HTMLElement;
  /** The scrolling text area and the page inside it, marked "data-fits" when the text ends within view. */
  scroller: HTMLElement;
  page: HTMLElement;
  /** Ends editing: the editor's hidden input gives up the focus. */
  blurEditor(): void;
  relayout(shrank: boolean): void;
}

/**
 * Invariants: the main column carries a fixed top and height only while the
 * narrow layout's editor has the focus; `open` turns true only above 120
 * pixels and false only under 60 (or when tracking resets).
 */
export class KeyboardFit {
  open = false;
  private baseline: number;
  private width: number;
  /** The visible height at the last tracking, to tell a shrinking view from a growing one. */
  private lastVisible: number;

  constructor(private readonly host: KeyboardFitHost) {
    this.baseline = host.viewport.innerHeight();
    this.width = host.viewport.innerWidth();
    this.lastVisible = this.baseline;
  }

  /** A resize or scroll of the viewport, the focus entering the editor, or a frame after it left. */
  track(): void {
    const { host } = this;
    const { viewport } = host;
    const widthChanged = viewport.innerWidth() !== this.width;
    if (!host.narrow() || !host.editorFocused() || widthChanged) {
      this.width = viewport.innerWidth();
      this.baseline = viewport.innerHeight();
      this.open = false;
      this.release();
      if (!host.editorFocused()) return;
    }
    const visual = viewport.visual();
    if (!visual || visual.scale > 1.01 || !host.narrow()) return;
    const visible = visual.height;
    host.main.style.top = `${visual.offsetTop}px`;
    host.main.style.height = `${visible}px`;
    host.main.classList.add('zelvaquip-main-pinned');
    const estimate = this.baseline - visible;
    const shrank = visible < this.lastVisible;
    this.lastVisible = visible;
    if (estimate > KEYBOARD_OPEN_PX && !this.open) {
      this.open = true;
      this.fit();
    } else if (this.open && estimate < KEYBOARD_CLOSED_PX) {
      this.open = false;
      host.blurEditor();
    } else {
      host.relayout(shrank);
    }
  }

  /** Marks whether the text ends within the visible height of the scrolling area. */
  fit(): void {
    const { host } = this;
    // While typing with the keyboard up in scrolled text, the mark stays: flipping it would jump the page.
    if (this.open && host.scroller.scrollTop > 0 && host.editorFocused()) return;
    const fits = host.narrow() && host.page.offsetTop + host.page.offsetHeight <= host.scroller.clientHeight;
    if (fits) host.page.dataset.fits = '';
    else delete host.page.dataset.fits;
  }

  private release(): void {
    const style = this.host.main.style;
    style.removeProperty('top');
    style.removeProperty('height');
    this.host.main.classList.remove('zelvaquip-main-pinned');
    this.lastVisible = this.baseline;
  }
}

/** Runs the keyboard handling on the window's events. */
export function attachKeyboardFit(fit: KeyboardFit, win: Window, editorHost: HTMLElement, observed: HTMLElement[]): void {
  const track = () => fit.track();
  const visual = win.visualViewport;
  if (visual) {
    visual.addEventListener('resize', track);
    visual.addEventListener('scroll', track);
  } else {
    win.addEventListener('resize', track);
  }
  editorHost.addEventListener('focusin', track);
  editorHost.addEventListener('focusout', () => win.requestAnimationFrame(track));
  if (typeof ResizeObserver !== 'undefined') {
    const observer = new ResizeObserver(() => fit.fit());
    for (const el of observed) observer.observe(el);
  }
}

/** The keyboard handling of the shell's main column and editor. */
export function startKeyboardFit(
  els: { main: HTMLElement; scroller: HTMLElement; page: HTMLElement; editorHost: HTMLElement },
  narrow: () => boolean,
  relayout: () => void,
): KeyboardFit {
  const fit = new KeyboardFit({
    viewport: {
      innerWidth: () => window.innerWidth,
      innerHeight: () => window.innerHeight,
      visual: () => window.visualViewport,
    },
    narrow,
    editorFocused: () => els.editorHost.contains(document.activeElement),
    main: els.main,
    scroller: els.scroller,
    page: els.page,
    blurEditor: () => {
      const active = document.activeElement;
      if (active instanceof HTMLElement && els.editorHost.contains(active)) active.blur();
    },
    relayout,
  });
  attachKeyboardFit(fit, window, els.editorHost, [els.page, els.scroller]);
  return fit;
}
