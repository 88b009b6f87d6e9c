import { h, setText } from './dom';
import type { Timers } from './timers';

export const TOAST_MS = 3200;

export interface ToastAction {
  label: string;
  run: () => void;
}

/** One line of confirmation with at most one action; a new toast replaces the current one. */
export class Toast {
  readonly el: HTMLDivElement;
  private readonly text: HTMLSpanElement;
  private readonly button: HTMLButtonElement;
  private timer: unknown = null;
  private action: ToastAction | null = null;

  constructor(private readonly timers: Timers) {
    this.text = h('span', { class: 'zelvaquip-toast-text' });
    this.button = h('button', { class: 'zelvaquip-toast-action', type: 'button' });
    this.button.addEventListener('click', () => {
      const action = this.action;
      this.hide();
      action?.run();
    });
    this.el = h('div', { class: 'zelvaquip-toast', role: 'status', 'aria-live': 'polite', hidden: true }, this.text, this.button);
  }

  show(message: string, action?: ToastAction, durationMs = TOAST_MS): void {
    if (this.timer != null) this.timers.clearTimeout(this.timer);
    setText(this.text, message);
    this.action = action ?? null;
    this.button.hidden = !action;
    setText(this.button, action?.label ?? '');
    this.el.hidden = false;
    this.timer = this.timers.setTimeout(() => this.hide(), durationMs);
  }

  hide(): void {
    if (this.timer != null) this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.action = null;
    this.el.hidden = true;
  }
}
