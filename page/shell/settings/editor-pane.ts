import { h } from '../dom';
import { FONTS } from '../preferences';
import type { SetPreference } from './appearance-pane';
import { choiceList, option, paneHeading, segmented, toggleSwitch, type Control } from './controls';

/** The Editor pane: editor font with a type sample, Markdown view mode and vim keys. */
export class EditorPane {
  readonly el: HTMLElement;
  readonly font: Control;
  readonly viewMode: Control;
  readonly vim: Control;

  constructor(set: SetPreference) {
    this.font = choiceList('Editor font', FONTS, (v) => set('font', v));
    this.viewMode = segmented(
      'Markdown view mode',
      [
        { value: 'hybrid', label: 'Hybrid' },
        { value: 'source', label: 'Source' },
        { value: 'split', label: 'Split' },
      ],
      (v) => set('viewMode', v),
    );
    this.vim = toggleSwitch('Vim keys', (v) => set('vim', v));
    const sample = h(
      'div',
      { class: 'zelvaquip-type-sample' },
      h('strong', null, 'Morning pages'),
      ' ',
      'The first light falls across the desk. I open my notebook and write a few lines.',
    );
    this.el = h(
      'div',
      { class: 'zelvaquip-editor-settings' },
      paneHeading('Typography'),
      sample,
      option('Editor font', null, this.font.el),
      paneHeading('Writing'),
      option('Markdown', 'Edit inline, write raw Markdown, or pair the source with a live preview', this.viewMode.el),
      option('Vim keys', 'Use Vim modes and keyboard commands', this.vim.el),
    );
  }
}
