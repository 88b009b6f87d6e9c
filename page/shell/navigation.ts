// Settings, the narrow layout's pages and the top bar, tied to the browser
// history and to the layout's media query. Every history change and every
// switch between narrow and wide goes through here, so the sidebar, the
// Settings view and the bottom navigation always read the same entry.
import type { ShellEditor } from './editor-surface';
import type { SidebarControl } from './layout';
import type { ListController } from './list-controller';
import { NarrowPages } from './narrow-pages';
import { isEditorEntry, type Panes } from './panes';
import type { Preferences } from './preferences';
import type { PreferenceEffects } from './settings/preference-effects';
import { readEntry, TAGS_MEMBER, hasMember } from './settings/settings-history';
import { setUpSettings } from './settings/settings-setup';
import type { Settings } from './settings/settings-view';
import type { StatusBar } from './status-bar';
import { placeTopBar, placeUpdateIndicator, updateTopTitle } from './top-bar';
import type { ShellElements } from './layout';

export interface NavigationHost {
  els: ShellElements;
  prefs: Preferences;
  narrow(): boolean;
  prefersDark(): boolean;
  themeApplied?(): void;
  sidebar(): SidebarControl;
  panes(): Panes;
  listing(): ListController;
  status(): StatusBar;
  editor(): ShellEditor | undefined;
  focusEditor(): void;
  refreshCache(): void;
  /** The open note's title. */
  noteTitle(): string;
  /** The view-mode preference changed: the preview follows. */
  viewModeChanged(): void;
}

export class Navigation {
  readonly settings: Settings;
  readonly effects: PreferenceEffects;
  readonly pages: NarrowPages;
  private mac = false;

  constructor(private readonly host: NavigationHost) {
    const { els } = host;
    const { settings, effects } = setUpSettings(
      { narrow: host.narrow, history: window.history, visibility: () => this.pages.update(), focusEditor: host.focusEditor },
      host.prefs,
      {
        doc: document.documentElement,
        root: els.root,
        prefersDark: host.prefersDark,
        narrow: host.narrow,
        themeApplied: host.themeApplied,
        editor: () => host.editor() ?? {},
        list: {
          setPreviewStyle: (preview) => {
            host.listing().setPreviewStyle(preview);
            host.refreshCache();
          },
          setTagsOn: (on) => {
            host.listing().setTagsOn(on);
            host.refreshCache();
          },
        },
        status: { setVimOn: (on) => host.status().setVimOn(on) },
        viewModeChanged: () => {
          this.placeTopBar();
          host.viewModeChanged();
        },
        fontsReady: () => document.fonts?.ready ?? Promise.resolve(),
      },
    );
    this.settings = settings;
    this.effects = effects;
    settings.onChange = () => this.pages.update();
    this.pages = new NarrowPages({
      narrow: host.narrow,
      history: window.history,
      els,
      sidebarOpen: () => host.sidebar().open,
      settings,
      list: {
        get tags() {
          return host.listing().tags;
        },
        get tagsEnabled() {
          return host.listing().tagsEnabled;
        },
        showTag: (tag) => host.listing().showTag(tag),
        clearSearchAndFilter: () => host.listing().clearSearchAndFilter(),
      },
      turnOnTags: () => {
        host.prefs.set('tags', '1');
        effects.apply();
      },
    });
  }

  /** Puts the views into the shell and shows what the history entry says (a reload lands where it was). */
  mount(): void {
    const { els } = this.host;
    els.overlays.append(this.settings.el, this.pages.tagsPage, this.pages.nav);
    this.host.listing().rendered = () => this.pages.listRendered();
    window.addEventListener('popstate', () => this.historyChanged());
    els.scroller.addEventListener('scroll', () => this.updateTitle(), { passive: true });
    this.effects.started();
    this.placeTopBar();
    this.settings.sync();
    this.sidebarChanged();
  }

  /** The sidebar opened or closed (or the layout changed under it). */
  sidebarChanged(): void {
    this.pages.update();
    placeUpdateIndicator(this.host.els, this.host.narrow(), this.host.sidebar().open);
  }

  /** The desktop shell on macOS reported its hidden title bar. */
  titleBarReady(): void {
    this.mac = true;
    this.host.els.root.classList.add('zelvaquip-mac');
    this.placeTopBar();
  }

  /** The layout switched between narrow and wide. */
  layoutChanged(): void {
    this.effects.layoutChanged();
    this.host.panes().layoutChanged();
    this.settings.sync();
    this.placeTopBar();
    this.pages.update();
    this.updateTitle();
  }

  /** Escape on the narrow layout's editor page: back to the notes, like the system's back gesture. */
  editorPageBack(): boolean {
    if (!this.host.narrow() || this.host.sidebar().open || !isEditorEntry(history.state) || readEntry(history.state)) return false;
    history.back();
    return true;
  }

  /** Alt+Left: one step back through the entries the shell pushed (pages, Settings). */
  historyBack(): boolean {
    const state = history.state;
    if (!readEntry(state) && !isEditorEntry(state) && !hasMember(state, TAGS_MEMBER)) return false;
    history.back();
    return true;
  }

  private updateTitle(): void {
    const { els } = this.host;
    updateTopTitle({ title: els.topTitle, scroller: els.scroller, editorHost: els.editorHost, narrow: this.host.narrow, sidebarOpen: () => this.host.sidebar().open, noteTitle: this.host.noteTitle });
  }

  private historyChanged(): void {
    // The panes follow the editor entry on their own (their listener ran first).
    this.settings.sync();
    this.pages.update();
  }

  private placeTopBar(): void {
    const { els } = this.host;
    const topBar = els.toggle.parentElement;
    const panes = els.scroller.parentElement;
    if (!topBar || !panes) return;
    const split = els.root.dataset.viewMode === 'split';
    placeTopBar({ topBar, scroller: els.scroller, panes, noteActions: els.noteActions, vimGroup: els.vimGroup, status: els.status }, { narrow: this.host.narrow(), split, mac: this.mac });
  }
}
