// The touch selection bar: Cut, Copy, Paste and Select all for the text the
// editor's selection handles mark. The style sheet shows it while the
// editor has focus and shows its handles; its buttons never take the focus
// from the editor, so the selection they act on stays the one shown.
import { h } from './dom';

export const COPIED = 'Copied';
export const CLIPBOARD_UNAVAILABLE = 'Clipboard unavailable. Nothing was removed.';
export const PASTE_UNAVAILABLE = 'Use Paste on your keyboard';

export interface SelectionBarHost {
  editor(): { clipboard?(action: 'copy' | 'cut' | 'paste'): Promise<void>; selectAll?(): void; focus(): void };
  toast(message: string): void;
}

export class SelectionBar {
  readonly el: HTMLElement;

  constructor(private readonly host: SelectionBarHost) {
    const button = (label: string, run: () => void) => {
      const b = h('button', { class: 'zelvaquip-selection-button', type: 'button', 'data-action': label.toLowerCase().replace(' ', '-') }, label);
      // Pressing keeps the focus (and so the selection and the keyboard) in the editor.
      b.addEventListener('pointerdown', (e) => e.preventDefault());
      b.addEventListener('mousedown', (e) => e.preventDefault());
      b.addEventListener('click', run);
      return b;
    };
    this.el = h(
      'div',
      { class: 'zelvaquip-selection-bar', role: 'toolbar', 'aria-label': 'Text selection' },
      button('Cut', () => void this.run('cut')),
      button('Copy', () => void this.run('copy')),
      button('Paste', () => void this.run('paste')),
      button('Select all', () => this.host.editor().selectAll?.()),
    );
  }

  /** Copy and cut report their outcome; a cut whose text did not reach the clipboard removes nothing (the editor waits for the write). */
  async run(action: 'copy' | 'cut' | 'paste'): Promise<void> {
    const editor = this.host.editor();
    if (!editor.clipboard) return;
    try {
      await editor.clipboard(action);
      if (action === 'copy') this.host.toast(COPIED);
    } catch {
      this.host.toast(action === 'paste' ? PASTE_UNAVAILABLE : CLIPBOARD_UNAVAILABLE);
    }
  }
}
