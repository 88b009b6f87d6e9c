// The small controls of the settings panes. Each one shows a value it is
// told (`set`) and reports a choice (`onPick`); it never reads preferences
// itself, so a change from another device and a click look the same.
import { h, setText } from '../dom';

export interface Control {
  readonly el: HTMLElement;
  set(value: string): void;
}

/** A row of mutually exclusive buttons (radio semantics). */
export function segmented(label: string, options: readonly { value: string; label: string }[], onPick: (value: string) => void): Control {
  const buttons = options.map((o) => {
    const b = h('button', { class: 'zelvaquip-segment', type: 'button', role: 'radio', 'aria-checked': 'false', 'data-value': o.value }, o.label);
    b.addEventListener('click', () => onPick(o.value));
    return b;
  });
  const el = h('div', { class: 'zelvaquip-segmented', role: 'radiogroup', 'aria-label': label }, buttons);
  el.addEventListener('keydown', (e) => moveAmongRadios(e, buttons, onPick));
  return {
    el,
    set: (value) => {
      for (const b of buttons) {
        const on = b.dataset.value === value;
        b.setAttribute('aria-checked', String(on));
        b.tabIndex = on ? 0 : -1;
      }
    },
  };
}

/** Arrow keys move the choice inside a radio group, as in native radio buttons. */
export function moveAmongRadios(e: KeyboardEvent, buttons: readonly HTMLButtonElement[], onPick: (value: string) => void): void {
  const step = e.key === 'ArrowRight' || e.key === 'ArrowDown' ? 1 : e.key === 'ArrowLeft' || e.key === 'ArrowUp' ? -1 : 0;
  if (!step) return;
  const at = buttons.findIndex((b) => b === document.activeElement);
  if (at < 0) return;
  e.preventDefault();
  const next = buttons[(at + step + buttons.length) % buttons.length];
  next.focus();
  onPick(next.dataset.value ?? '');
}

/** An on/off switch; its value is "1" or "0". */
export function toggleSwitch(label: string, onPick: (value: string) => void): Control {
  const el = h('button', { class: 'zelvaquip-switch', type: 'button', role: 'switch', 'aria-checked': 'false', 'aria-label': label }, h('span', { class: 'zelvaquip-switch-knob', 'aria-hidden': 'true' }));
  el.addEventListener('click', () => onPick(el.getAttribute('aria-checked') === 'true' ? '0' : '1'));
  return { el, set: (value) => el.setAttribute('aria-checked', String(value === '1')) };
}

/** A list of choices (a native select, which phones show as their own picker). */
export function choiceList(label: string, options: readonly { key: string; label: string }[], onPick: (value: string) => void): Control {
  const el = h('select', { class: 'zelvaquip-select', 'aria-label': label }, options.map((o) => h('option', { value: o.key }, o.label)));
  el.addEventListener('change', () => onPick(el.value));
  return {
    el,
    set: (value) => {
      if (el.value !== value) el.value = value;
    },
  };
}

/** One labelled option of a pane: label and hint on one side, the control on the other. */
export function option(label: string, hint: string | null, control: HTMLElement): HTMLElement {
  const text = h('div', { class: 'zelvaquip-option-text' }, h('div', { class: 'zelvaquip-option-label' }, label));
  if (hint) text.appendChild(h('div', { class: 'zelvaquip-option-hint' }, hint));
  return h('div', { class: 'zelvaquip-option' }, text, control);
}

export function paneHeading(text: string): HTMLElement {
  const el = h('h4', { class: 'zelvaquip-settings-subheading' });
  setText(el, text);
  return el;
}
