// The image viewer: one image enlarged in a modal dialog, opened by the
// enlarge buttons the editor and the preview wrap their images in.
//
// The viewer shows only an address the button's own image already loads:
// the editor and the preview have resolved asset paths and dropped unsafe
// addresses by then, and the check below keeps it that way should an image
// ever carry something else. An image with no address yet (an asset still
// resolving, or a dropped one) opens nothing.
//
// Invariants: the trap is active exactly while the dialog is open; the
// focus goes back to where it was when the dialog opened, if that element
// is still in the page, and only after the trap is gone.

import { h } from './dom';
import { FocusTrap } from './focus-trap';

/** The addresses the editor and the preview let an image load from once resolved. */
const SHOWN_SOURCE = /^(https?:\/\/|blob:|data:image\/)/i;

const ENLARGE_BUTTON = '.zelvaquip-image-button';

export class ImageViewer {
  readonly el: HTMLDialogElement;
  private readonly image: HTMLImageElement;
  private readonly trap: FocusTrap;
  private returnTo: HTMLElement | null = null;

  constructor() {
    this.image = h('img', { class: 'zelvaquip-image-viewer-image', referrerpolicy: 'no-referrer', decoding: 'async' });
    const close = h('button', { class: 'zelvaquip-image-viewer-close', type: 'button', 'aria-label': 'Close image', title: 'Close (Esc)' }, '×');
    close.addEventListener('click', () => this.close());
    this.el = h('dialog', { class: 'zelvaquip-image-viewer' }, close, this.image);
    this.trap = new FocusTrap(this.el);
    // Escape arrives as the dialog's cancel event; closing here keeps the focus handback in one place.
    this.el.addEventListener('cancel', (e) => {
      e.preventDefault();
      this.close();
    });
    // A press on the dimmed page around the image (the dialog itself, not its contents) closes it.
    this.el.addEventListener('click', (e) => {
      if (e.target === this.el) this.close();
    });
  }

  /** Shows `source`'s image enlarged; false when it has nothing safe to show. */
  open(source: HTMLImageElement): boolean {
    const address = source.getAttribute('src')?.trim() ?? '';
    if (!SHOWN_SOURCE.test(address)) return false;
    const doc = this.el.ownerDocument;
    const alt = source.getAttribute('alt')?.trim() || 'Image';
    this.image.src = address;
    this.image.alt = alt;
    this.el.setAttribute('aria-label', alt);
    if (!this.el.open) {
      const focused = doc.activeElement;
      this.returnTo = focused instanceof HTMLElement && focused !== doc.body ? focused : null;
      if (typeof this.el.showModal === 'function') this.el.showModal();
      else this.el.setAttribute('open', '');
      this.trap.activate();
    }
    this.el.querySelector<HTMLButtonElement>('.zelvaquip-image-viewer-close')?.focus();
    return true;
  }

  close(): void {
    if (!this.el.open) return;
    this.trap.deactivate();
    if (typeof this.el.close === 'function') this.el.close();
    else this.el.removeAttribute('open');
    // A large data address would otherwise stay held by the hidden dialog.
    this.image.removeAttribute('src');
    const back = this.returnTo;
    this.returnTo = null;
    if (back?.isConnected) back.focus();
  }
}

/**
 * Opens `viewer` from every enlarge button inside `root`, present or drawn
 * later: the editor and the preview redraw their images freely.
 */
export function wireEnlargeButtons(root: HTMLElement, viewer: ImageViewer): void {
  root.addEventListener('click', (e) => {
    const button = e.target instanceof Element ? e.target.closest(ENLARGE_BUTTON) : null;
    if (!button || !root.contains(button)) return;
    const image = button.querySelector('img');
    if (image && viewer.open(image)) e.preventDefault();
  });
}
