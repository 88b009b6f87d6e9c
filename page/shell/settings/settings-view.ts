import { h, setText } from '../dom';
import { FocusTrap } from '../focus-trap';
import { CATEGORIES, INDEX, type SettingsCategory } from './categories';
import { lineIcon } from './icons';
import { EDITOR_MEMBER, hasMember, openSteps, readEntry, resolvePane, TAGS_MEMBER, withEntry, withoutTags, type SettingsEntry } from './settings-history';

/** The parts of the History API Settings uses; `window.history` is one. */
export interface HistoryPort {
  readonly state: unknown;
  pushState(state: unknown, unused: string): void;
  replaceState(state: unknown, unused: string): void;
  go(delta: number): void;
}

export interface SettingsHost {
  narrow(): boolean;
  history: HistoryPort;
  /** Settings was shown or hidden: what lies behind it becomes inert or not. */
  visibility(open: boolean): void;
  /** Where the focus goes on a wide layout when Settings closes and nothing else had it. */
  focusEditor(): void;
}

interface Section {
  key: string;
  title: string;
  button: HTMLButtonElement;
  panel: HTMLElement;
  heading: HTMLHeadingElement;
  back: HTMLButtonElement;
  backLabel: HTMLSpanElement;
  body: HTMLElement;
  badge: HTMLSpanElement;
  registration: SettingsCategory | null;
}

/**
 * The Settings view: the category list and one pane per category. What it
 * shows is always what the current history entry says (`sync`); opening,
 * switching and closing only change the history and then re-read it.
 * Invariants: exactly the entries Settings pushed carry its members, each
 * with its depth; a pane's registration is built when the pane is entered
 * and left before another is built.
 */
export class Settings {
  readonly el: HTMLElement;
  /** Set by the shell: the pane shown changed (keys, or null while closed). */
  onChange: (next: string | null, previous: string | null) => void = () => undefined;
  private readonly nav: HTMLElement;
  private readonly panes: HTMLElement;
  private readonly backToNotes: HTMLButtonElement;
  private readonly title: HTMLHeadingElement;
  private readonly sections = new Map<string, Section>();
  private current: string | null = null;
  private closeCallbacks: (() => void)[] = [];
  private returnFocus: HTMLElement | null = null;
  private builtFor: Section | null = null;
  /** Everything behind Settings is inert while it shows; Tab stays inside it too. */
  private readonly trap: FocusTrap;

  constructor(private readonly host: SettingsHost) {
    this.backToNotes = h('button', { class: 'zelvaquip-settings-done', type: 'button' }, lineIcon('back'), 'Back to notes');
    this.backToNotes.addEventListener('click', () => this.close());
    this.title = h('h2', { class: 'zelvaquip-settings-title', tabindex: '-1' }, 'Settings');
    this.nav = h('nav', { class: 'zelvaquip-settings-nav', 'aria-label': 'Settings categories' });
    this.panes = h('div', { class: 'zelvaquip-settings-panes' });
    this.el = h(
      'div',
      { class: 'zelvaquip-settings', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Settings', hidden: true },
      h('div', { class: 'zelvaquip-settings-head' }, this.backToNotes, this.title),
      h('div', { class: 'zelvaquip-settings-body' }, this.nav, this.panes),
    );
    for (const c of CATEGORIES) this.addSection(c.key, c.title, c.icon);
    this.trap = new FocusTrap(this.el);
  }

  get isOpen(): boolean {
    return !this.el.hidden;
  }

  /** The pane shown, "index" for the category list, or null while closed. */
  get pane(): string | null {
    return this.current;
  }

  /** A category's button and panel (null for an unknown key). */
  section(key: string): { button: HTMLButtonElement; panel: HTMLElement } | null {
    const s = this.sections.get(key);
    return s ? { button: s.button, panel: s.panel } : null;
  }

  /** Puts a pane into its category and shows the category's button. */
  register(category: SettingsCategory): void {
    let s = this.sections.get(category.id);
    if (!s) s = this.addSection(category.id, category.label ?? category.id, 'arrow');
    s.registration = category;
    s.button.hidden = false;
    if (this.current === s.key) this.enter(s);
  }

  /** Sets or clears a category's badge. */
  setBadge(key: string, text: string | null): void {
    const badge = this.sections.get(key)?.badge;
    if (!badge) return;
    setText(badge, text ?? '');
    badge.hidden = text == null;
  }

  /** Opens a pane: the category list on the narrow layout and Appearance otherwise by default. */
  open(key?: string): void {
    const narrow = this.host.narrow();
    const target = key ?? (narrow ? INDEX : 'appearance');
    const history = this.host.history;
    if (!this.isOpen) this.returnFocus = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
    let entry = readEntry(history.state);
    if (narrow && hasMember(history.state, TAGS_MEMBER)) {
      entry = { pane: INDEX, depth: 1 };
      history.replaceState(withEntry(withoutTags(history.state), entry), '');
      if (target === INDEX) {
        this.sync();
        return;
      }
    }
    const showing = entry ? resolvePane(entry.pane, narrow, (k) => this.shown(k)) : null;
    const signInFromOther = !!entry && this.signInPage(target) && showing !== target;
    for (const step of openSteps(target, entry, showing, narrow, signInFromOther)) {
      if ('push' in step) history.pushState(withEntry(history.state, step.push), '');
      else history.replaceState(withEntry(history.state, step.replace), '');
    }
    this.sync();
  }

  /** Closes Settings by going back past every entry it pushed; `then` runs once it is closed. */
  close(then?: () => void): void {
    const entry = readEntry(this.host.history.state);
    if (!entry) {
      if (this.isOpen) this.sync();
      then?.();
      return;
    }
    if (then) this.closeCallbacks.push(then);
    this.host.history.go(-entry.depth);
  }

  /** The pane's back button and Escape. */
  goBack(): void {
    const entry = readEntry(this.host.history.state);
    if (!entry || !this.current) return this.close();
    if (this.current !== INDEX && this.signInPage(this.current)) return this.host.history.go(-1);
    if (this.host.narrow() && this.current !== INDEX) {
      if (entry.depth === 2) this.host.history.go(-1);
      else this.open(INDEX);
      return;
    }
    this.close();
  }

  /** Shows what the current history entry says. */
  sync(): void {
    const entry: SettingsEntry | null = readEntry(this.host.history.state);
    const previous = this.current;
    if (!entry) {
      if (this.isOpen) this.hide(previous);
      for (const callback of this.closeCallbacks.splice(0)) callback();
      return;
    }
    const narrow = this.host.narrow();
    const pane = resolvePane(entry.pane, narrow, (k) => this.shown(k));
    const wasOpen = this.isOpen;
    if (!wasOpen) {
      this.el.hidden = false;
      this.host.visibility(true);
      this.trap.activate();
    }
    const signIn = pane !== INDEX && this.signInPage(pane);
    this.el.classList.toggle('zelvaquip-settings-narrow', narrow);
    this.el.classList.toggle('zelvaquip-settings-sign-in', signIn);
    this.el.dataset.pane = pane;
    this.backToNotes.hidden = narrow && !hasMember(this.host.history.state, EDITOR_MEMBER);
    this.nav.hidden = signIn || (narrow && pane !== INDEX);
    this.panes.hidden = narrow && pane === INDEX;
    for (const s of this.sections.values()) {
      const here = s.key === pane;
      s.panel.hidden = !here;
      if (here) s.button.setAttribute('aria-current', 'page');
      else s.button.removeAttribute('aria-current');
      s.heading.hidden = here && signIn;
      setText(s.backLabel, signIn ? 'Back' : 'Settings');
    }
    if (pane === previous) return;
    this.current = pane;
    const section = this.sections.get(pane);
    if (this.builtFor && this.builtFor !== section) this.leave();
    if (section && this.builtFor !== section) this.enter(section);
    this.onChange(pane, previous);
    if (narrow && wasOpen) this.slide(pane === INDEX || (previous !== INDEX && previous !== null && !this.before(previous, pane)) ? 'back' : 'forward');
    this.focusAfterShow(pane, previous, signIn, narrow);
  }

  private focusAfterShow(pane: string, previous: string | null, signIn: boolean, narrow: boolean): void {
    if (pane === INDEX) {
      const left = previous ? this.sections.get(previous)?.button : null;
      (left && !left.hidden ? left : !this.backToNotes.hidden ? this.backToNotes : this.title).focus();
      return;
    }
    const s = this.sections.get(pane);
    if (!s) return;
    if (signIn) {
      s.panel.scrollTop = 0;
      const target = narrow ? s.body.querySelector<HTMLElement>('h2, h3') : s.body.querySelector<HTMLElement>('input[type="email"], input');
      if (target) {
        if (!target.hasAttribute('tabindex') && !(target instanceof HTMLInputElement)) target.tabIndex = -1;
        target.focus();
      }
      return;
    }
    if (!narrow && this.nav.contains(document.activeElement)) return;
    s.panel.scrollTop = 0;
    s.heading.focus();
  }

  private hide(previous: string | null): void {
    this.trap.deactivate();
    this.leave();
    this.current = null;
    this.el.hidden = true;
    this.host.visibility(false);
    this.onChange(null, previous);
    const back = this.returnFocus;
    this.returnFocus = null;
    if (back && back.isConnected && !back.closest('[inert]')) back.focus();
    else if (!this.host.narrow()) this.host.focusEditor();
  }

  private enter(s: Section): void {
    if (this.builtFor === s) this.leave();
    this.builtFor = s;
    s.registration?.build(s.body);
  }

  private leave(): void {
    const s = this.builtFor;
    if (!s) return;
    this.builtFor = null;
    s.registration?.leave?.();
    s.body.replaceChildren();
  }

  private shown(key: string): boolean {
    const s = this.sections.get(key);
    return !!s && !!s.registration && !s.button.hidden;
  }

  private signInPage(key: string): boolean {
    return !!this.sections.get(key)?.registration?.signInPage?.();
  }

  /** Whether `a` comes before `b` in the category list. */
  private before(a: string, b: string): boolean {
    const keys = [...this.sections.keys()];
    return keys.indexOf(a) < keys.indexOf(b);
  }

  private slide(direction: 'forward' | 'back'): void {
    const el = this.el;
    el.classList.remove('zelvaquip-slide-forward', 'zelvaquip-slide-back');
    // Reading the layout restarts the animation when the same class comes back.
    void el.offsetWidth;
    el.classList.add(direction === 'forward' ? 'zelvaquip-slide-forward' : 'zelvaquip-slide-back');
  }

  private addSection(key: string, title: string, icon: string): Section {
    const badge = h('span', { class: 'zelvaquip-badge', hidden: true });
    const button = h(
      'button',
      { class: 'zelvaquip-settings-category', type: 'button', 'data-category': key, hidden: true },
      lineIcon(icon),
      h('span', { class: 'zelvaquip-settings-category-title' }, title),
      badge,
      lineIcon('arrow'),
    );
    button.addEventListener('click', () => this.open(key));
    const backLabel = h('span', null, 'Settings');
    const back = h('button', { class: 'zelvaquip-settings-back', type: 'button' }, lineIcon('back'), backLabel);
    back.addEventListener('click', () => this.goBack());
    const heading = h('h3', { class: 'zelvaquip-settings-heading', tabindex: '-1' }, title);
    const body = h('div', { class: 'zelvaquip-settings-pane-body' });
    const panel = h('section', { class: 'zelvaquip-settings-pane', id: 'settings-' + key, 'aria-label': title, hidden: true }, back, heading, body);
    this.nav.appendChild(button);
    this.panes.appendChild(panel);
    const section: Section = { key, title, button, panel, heading, back, backLabel, body, badge, registration: null };
    this.sections.set(key, section);
    return section;
  }
}
