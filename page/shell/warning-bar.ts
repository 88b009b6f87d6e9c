import { h, setText } from './dom';

/**
 * The alert at the top of the main column. Clicking it runs its retry when
 * one is set (a failed save), otherwise just hides it.
 */
export class WarningBar {
  readonly el: HTMLButtonElement;
  private retry: (() => boolean) | null = null;

  constructor() {
    this.el = h('button', { class: 'zelvaquip-warning', type: 'button', role: 'alert', hidden: true });
    this.el.addEventListener('click', () => {
      // The retry says whether it took over (it hides the bar itself on success).
      if (this.retry?.()) return;
      this.hide();
    });
  }

  show(message: string): void {
    setText(this.el, message);
    this.el.hidden = false;
  }

  hide(): void {
    this.el.hidden = true;
  }

  get shown(): boolean {
    return !this.el.hidden;
  }

  get message(): string {
    return this.el.hidden ? '' : (this.el.textContent ?? '');
  }

  /** What a click does while the bar is shown. */
  setRetry(retry: (() => boolean) | null): void {
    this.retry = retry;
  }
}
