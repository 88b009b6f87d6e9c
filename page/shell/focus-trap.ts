// Keeps the keyboard focus inside a modal element while it is shown: Tab
// from its last control comes back to its first (Shift+Tab the other way),
// and focus that lands outside it, or on nothing, is brought back. Without
// it the focus would walk into the page behind the modal, which a screen
// reader user cannot tell is covered.
//
// Invariants: only the trap activated last acts (a modal opened over
// another one takes the focus from it, and the one below must not take it
// back); while it is active no control outside its container keeps the
// focus; `deactivate` comes before the modal hands the focus back.

const FOCUSABLE = 'a[href], button, input, select, textarea, summary, [tabindex]:not([tabindex="-1"])';

/** The controls of `container` that Tab reaches, in document order. */
export function tabStops(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !(el as HTMLButtonElement).disabled && !el.closest('[hidden], [inert]') && el.getClientRects().length > 0,
  );
}

/** The active traps, the one activated last at the end. */
const active: FocusTrap[] = [];

export class FocusTrap {
  private stop: (() => void) | null = null;

  constructor(private readonly container: HTMLElement) {}

  activate(): void {
    if (this.stop) return;
    const container = this.container;
    /** Whether the last Tab went backwards: focus that left then re-enters at the far end. */
    let backwards = false;
    const enter = (atEnd: boolean) => {
      const stops = tabStops(container);
      (atEnd ? stops[stops.length - 1] : stops[0])?.focus();
    };
    const inside = (node: unknown) => node instanceof Node && container.contains(node);
    const onTop = () => active[active.length - 1] === this;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Tab' || !onTop()) return;
      backwards = e.shiftKey;
      const stops = tabStops(container);
      const edge = backwards ? stops[0] : stops[stops.length - 1];
      if (!inside(document.activeElement) || document.activeElement === edge) {
        e.preventDefault();
        enter(backwards);
      }
    };
    const onFocusIn = (e: FocusEvent) => {
      if (onTop() && !inside(e.target)) enter(backwards);
    };
    // Tab from the last control may leave the page for the browser's own
    // controls: no element gets the focus, so none reports it.
    const onFocusOut = (e: FocusEvent) => {
      if (e.relatedTarget !== null) return;
      setTimeout(() => {
        if (this.stop && onTop() && !inside(document.activeElement)) enter(backwards);
      }, 0);
    };
    window.addEventListener('keydown', onKey, true);
    document.addEventListener('focusin', onFocusIn, true);
    container.addEventListener('focusout', onFocusOut);
    active.push(this);
    this.stop = () => {
      active.splice(active.indexOf(this), 1);
      window.removeEventListener('keydown', onKey, true);
      document.removeEventListener('focusin', onFocusIn, true);
      container.removeEventListener('focusout', onFocusOut);
    };
  }

  deactivate(): void {
    this.stop?.();
    this.stop = null;
  }
}
