import { fontOf, listStyleChosen, listStylePreview, preferenceValue, tagsOn, themeOf, uiFontOf, viewModeOf, vimOn, type Preferences, type ViewMode } from '../preferences';
import type { AppearancePane } from './appearance-pane';
import type { EditorPane } from './editor-pane';

/** What a changed preference reaches. */
export interface PreferenceTargets {
  doc: HTMLElement;
  /** The shell's root, which carries the source-mode class. */
  root: HTMLElement;
  prefersDark(): boolean;
  narrow(): boolean;
  /** Runs right after the theme changed (the Android host colours its bars). */
  themeApplied?(): void;
  appearance: AppearancePane;
  editorPane: EditorPane;
  /** The account's display name, wherever it is shown. */
  displayName?(): void;
  editor(): {
    setViewMode?(mode: 'hybrid' | 'source'): void;
    setVimEnabled?(on: boolean): void;
    setVimMode?(mode: 'normal' | 'insert'): void;
    refreshLayout?(): void;
  };
  list: { setPreviewStyle(preview: boolean): void; setTagsOn(on: boolean): void };
  status: { setVimOn(on: boolean): void };
  /** The view mode changed: the top bar moves and the split preview follows. */
  viewModeChanged(mode: ViewMode): void;
  /** Resolves once the document's fonts have loaded. */
  fontsReady(): Promise<unknown>;
}

/**
 * Puts the preferences in force. `apply` runs on every change of the
 * preferences, local or from the server; each step acts only when its value
 * differs from what is in force, so repeating it costs nothing and a value
 * nobody changed never disturbs the editor.
 */
export class PreferenceEffects {
  private theme: string | null = null;
  private font: string | null = null;
  private viewMode: ViewMode | null = null;
  private preview: boolean | null = null;
  private tags: boolean | null = null;
  private vim: boolean | null = null;

  constructor(
    private readonly prefs: Preferences,
    private readonly t: PreferenceTargets,
  ) {}

  /**
   * Takes the values the page started with as in force: the document, the
   * editor and the list were set up from them already.
   */
  started(): void {
    this.theme = this.t.doc.dataset.theme ?? null;
    this.font = this.t.doc.dataset.font ?? null;
    this.viewMode = viewModeOf(this.prefs);
    this.t.root.dataset.viewMode = this.viewMode;
    this.preview = listStylePreview(this.prefs, this.t.narrow());
    this.tags = tagsOn(this.prefs);
    this.vim = vimOn(this.prefs);
    this.apply();
  }

  apply(): void {
    const { prefs, t } = this;
    t.displayName?.();

    const theme = themeOf(prefs, t.prefersDark());
    if (theme !== this.theme) {
      this.theme = t.doc.dataset.theme = theme;
      t.themeApplied?.();
    }
    t.appearance.markTheme(theme);

    if (preferenceValue(prefs, 'uiFont') != null || !t.doc.dataset.uiFont) t.doc.dataset.uiFont = uiFontOf(prefs);
    t.appearance.uiFont.set(uiFontOf(prefs));

    const font = fontOf(prefs);
    t.editorPane.font.set(font);
    if (font !== this.font) {
      this.font = t.doc.dataset.font = font;
      t.editor().refreshLayout?.();
      void t.fontsReady().then(() => t.editor().refreshLayout?.());
    }

    const mode = viewModeOf(prefs);
    t.editorPane.viewMode.set(mode);
    if (mode !== this.viewMode) {
      this.viewMode = mode;
      t.root.classList.toggle('zelvaquip-mode-source', mode !== 'hybrid');
      t.root.dataset.viewMode = mode;
      t.editor().setViewMode?.(mode === 'hybrid' ? 'hybrid' : 'source');
      t.viewModeChanged(mode);
      t.editor().refreshLayout?.();
    }

    const preview = listStylePreview(prefs, t.narrow());
    t.appearance.listStyle.set(preview ? 'preview' : 'compact');
    if (preview !== this.preview) {
      this.preview = preview;
      t.list.setPreviewStyle(preview);
    }

    const tags = tagsOn(prefs);
    t.appearance.tags.set(tags ? '1' : '0');
    if (tags !== this.tags) {
      this.tags = tags;
      t.list.setTagsOn(tags);
    }

    const vim = vimOn(prefs);
    t.editorPane.vim.set(vim ? '1' : '0');
    if (vim !== this.vim) {
      this.vim = vim;
      t.status.setVimOn(vim);
      const editor = t.editor();
      editor.setVimEnabled?.(vim);
      // Turned off, the keys must type again at once.
      if (!vim) editor.setVimMode?.('insert');
    }
  }

  /** The layout changed: a list style nobody chose follows it. */
  layoutChanged(): void {
    if (!listStyleChosen(this.prefs)) this.apply();
  }
}
