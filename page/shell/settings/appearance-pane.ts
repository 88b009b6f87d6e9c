import { h } from '../dom';
import { FONTS, THEMES, type Preferences } from '../preferences';
import { choiceList, moveAmongRadios, option, paneHeading, segmented, toggleSwitch, type Control } from './controls';

const THEME_LABELS: Record<string, string> = { light: 'Light', honey: 'Honey', grove: 'Grove', dark: 'Dark', dusk: 'Dusk' };

/** Where a pane's choices go: the preferences object, which then applies them. */
export type SetPreference = Preferences['set'];

/**
 * The Appearance pane: theme, app font, note list style and tags. Built once;
 * `show` marks the values in force, whoever changed them.
 */
export class AppearancePane {
  readonly el: HTMLElement;
  readonly uiFont: Control;
  readonly listStyle: Control;
  readonly tags: Control;
  private readonly themeButtons: HTMLButtonElement[];

  constructor(set: SetPreference) {
    this.themeButtons = THEMES.map((theme) => {
      const b = h(
        'button',
        { class: 'zelvaquip-theme-choice', type: 'button', role: 'radio', 'aria-checked': 'false', 'data-value': theme },
        h(
          'span',
          { class: 'zelvaquip-theme-preview', 'data-theme': theme, 'aria-hidden': 'true' },
          h('span', { class: 'zelvaquip-theme-preview-sidebar' }),
          h('span', { class: 'zelvaquip-theme-preview-paper' }, 'Aa'),
          h('span', { class: 'zelvaquip-theme-check' }, '✓'),
        ),
        h('span', { class: 'zelvaquip-theme-label' }, THEME_LABELS[theme]),
      );
      b.addEventListener('click', () => set('theme', theme));
      return b;
    });
    const themes = h('div', { class: 'zelvaquip-theme-choices', role: 'radiogroup', 'aria-label': 'Color theme' }, this.themeButtons);
    themes.addEventListener('keydown', (e) => moveAmongRadios(e, this.themeButtons, (v) => set('theme', v)));
    this.uiFont = choiceList('App font', FONTS, (v) => set('uiFont', v));
    this.listStyle = segmented(
      'Sidebar list style',
      [
        { value: 'compact', label: 'Compact' },
        { value: 'preview', label: 'Preview' },
      ],
      (v) => set('sidebarStyle', v),
    );
    this.tags = toggleSwitch('Tags', (v) => set('tags', v));
    this.el = h(
      'div',
      { class: 'zelvaquip-appearance' },
      paneHeading('Theme'),
      themes,
      option('App font', 'Used in menus and the sidebar', this.uiFont.el),
      paneHeading('Sidebar'),
      option('Note list', 'Show titles only or include a one-line preview', this.listStyle.el),
      option('Tags', 'Filter notes by inline #tags', this.tags.el),
    );
  }

  markTheme(theme: string): void {
    for (const b of this.themeButtons) {
      const on = b.dataset.value === theme;
      b.setAttribute('aria-checked', String(on));
      b.tabIndex = on ? 0 : -1;
    }
  }
}
