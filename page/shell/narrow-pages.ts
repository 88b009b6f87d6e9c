// The narrow layout's pages: notes, tags and settings, with the bottom
// navigation between them. Which page is current is read from the history
// entry (and the sidebar's state) every time, never kept here, so the
// system's back gesture and a reload always agree with what is shown.
import { h, setText } from './dom';
import { INDEX } from './settings/categories';
import { hasMember, PANE_MEMBER, DEPTH_MEMBER, readEntry, TAGS_MEMBER } from './settings/settings-history';
import type { HistoryPort } from './settings/settings-view';

export type NarrowPage = 'notes' | 'tags' | 'settings';

export interface NarrowPagesHost {
  narrow(): boolean;
  history: HistoryPort & { back(): void };
  els: { root: HTMLElement; sidebar: HTMLElement; main: HTMLElement; overlays: HTMLElement };
  sidebarOpen(): boolean;
  settings: { readonly isOpen: boolean; readonly pane: string | null; open(key?: string): void; close(then?: () => void): void; sync(): void };
  list: {
    readonly tags: ReadonlyMap<string, number>;
    readonly tagsEnabled: boolean;
    showTag(tag: string): void;
    clearSearchAndFilter(): void;
  };
  turnOnTags(): void;
}

/** "#ideas, 3 notes". */
export function tagLabel(tag: string, count: number): string {
  return `#${tag}, ${count} ${count === 1 ? 'note' : 'notes'}`;
}

export class NarrowPages {
  readonly nav: HTMLElement;
  readonly tagsPage: HTMLElement;
  private readonly buttons: Record<NarrowPage, HTMLButtonElement>;
  private readonly tagsBody: HTMLElement;

  constructor(private readonly host: NarrowPagesHost) {
    const button = (page: NarrowPage, label: string) => {
      const b = h('button', { class: 'zelvaquip-bottom-tab', type: 'button', 'data-page': page }, label);
      b.addEventListener('click', () => this.choose(page));
      return b;
    };
    this.buttons = { notes: button('notes', 'Notes'), tags: button('tags', 'Tags'), settings: button('settings', 'Settings') };
    this.nav = h('nav', { class: 'zelvaquip-bottom-nav', 'aria-label': 'Main', hidden: true }, this.buttons.notes, this.buttons.tags, this.buttons.settings);
    this.tagsBody = h('div', { class: 'zelvaquip-tags-body' });
    this.tagsPage = h('section', { class: 'zelvaquip-tags-page', 'aria-label': 'Tags', hidden: true }, h('h2', { class: 'zelvaquip-tags-heading' }, 'Tags'), this.tagsBody);
  }

  /** The tags page is the current entry (over the notes page). */
  tagsShown(): boolean {
    return this.host.narrow() && this.host.sidebarOpen() && hasMember(this.host.history.state, TAGS_MEMBER) && !readEntry(this.host.history.state);
  }

  current(): NarrowPage {
    if (readEntry(this.host.history.state)) return 'settings';
    return this.tagsShown() ? 'tags' : 'notes';
  }

  /** Escape on the tags page: back to the notes. */
  tagsBack(): boolean {
    if (!this.tagsShown()) return false;
    this.host.history.back();
    return true;
  }

  /** Applies which page is current: inert areas, the bottom navigation and the tags page. */
  update(): void {
    const { host } = this;
    const { els } = host;
    const narrow = host.narrow();
    const settingsShown = host.settings.isOpen;
    const tags = this.tagsShown();
    const open = host.sidebarOpen();
    els.sidebar.inert = settingsShown || !open || tags;
    els.main.inert = settingsShown || (narrow && open);
    const page = this.current();
    const navShown = narrow && open && (!settingsShown || host.settings.pane === INDEX);
    this.nav.hidden = !navShown;
    els.root.classList.toggle('zelvaquip-bottom-nav-shown', navShown);
    for (const [key, b] of Object.entries(this.buttons)) {
      if (key === page) b.setAttribute('aria-current', 'page');
      else b.removeAttribute('aria-current');
    }
    els.root.dataset.narrowPage = navShown ? page : '';
    const wasHidden = this.tagsPage.hidden;
    this.tagsPage.hidden = !tags;
    if (tags && wasHidden) this.renderTags();
  }

  /** The list was rendered: the tags page follows it. */
  listRendered(): void {
    if (!this.tagsPage.hidden) this.renderTags();
  }

  private choose(page: NarrowPage): void {
    const { host } = this;
    if (page === 'notes') {
      if (host.settings.isOpen) host.settings.close();
      else if (this.tagsShown()) host.history.back();
      else host.list.clearSearchAndFilter();
    } else if (page === 'tags') {
      if (this.tagsShown()) return;
      const state: Record<string, unknown> = { ...(host.history.state as Record<string, unknown> | null), [TAGS_MEMBER]: true };
      if (host.settings.isOpen) {
        delete state[PANE_MEMBER];
        delete state[DEPTH_MEMBER];
        host.history.replaceState(state, '');
        host.settings.sync();
      } else {
        host.history.pushState(state, '');
      }
      this.update();
      this.tagsPage.querySelector<HTMLElement>('.zelvaquip-tags-heading')?.focus();
    } else if (!host.settings.isOpen) {
      host.settings.open();
    }
  }

  private renderTags(): void {
    const { list } = this.host;
    const focused = document.activeElement instanceof HTMLElement && this.tagsBody.contains(document.activeElement) ? document.activeElement.dataset.tag : undefined;
    const body = this.tagsBody;
    body.replaceChildren();
    if (!list.tagsEnabled) {
      const turnOn = h('button', { class: 'zelvaquip-button', type: 'button' }, 'Turn on tags');
      turnOn.addEventListener('click', () => this.host.turnOnTags());
      body.append(h('h3', null, 'Tags are turned off'), h('p', { class: 'zelvaquip-hint' }, 'Turn on tags to browse your notes by topic.'), turnOn);
      return;
    }
    const tags = [...list.tags.entries()].sort((a, b) => a[0].localeCompare(b[0]));
    if (tags.length === 0) {
      body.append(h('h3', null, 'No tags yet'), h('p', { class: 'zelvaquip-hint' }, 'Type #ideas or #work in a note to group related notes here.'));
      return;
    }
    const items = tags.map(([tag, count]) => {
      const b = h('button', { class: 'zelvaquip-tag-entry', type: 'button', 'data-tag': tag, 'aria-label': tagLabel(tag, count) }, h('span', null, '#' + tag), h('span', { class: 'zelvaquip-tag-count' }));
      setText(b.lastChild as HTMLElement, String(count));
      b.addEventListener('click', () => {
        list.showTag(tag);
        this.host.history.back();
      });
      return h('li', null, b);
    });
    body.appendChild(h('ul', { class: 'zelvaquip-tag-entries' }, items));
    if (focused) body.querySelector<HTMLElement>(`[data-tag="${CSS.escape(focused)}"]`)?.focus();
  }
}
