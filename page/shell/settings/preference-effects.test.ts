// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { applyToDocument, LocalPreferences } from '../preferences';
import { MemoryStorage } from '../test-support';
import { AppearancePane } from './appearance-pane';
import { EditorPane } from './editor-pane';
import { PreferenceEffects } from './preference-effects';

function setUp(stored: Record<string, string> = {}) {
  const storage = new MemoryStorage();
  for (const [k, v] of Object.entries(stored)) storage.setItem(k, v);
  const prefs = new LocalPreferences(storage);
  const did: string[] = [];
  const doc = document.createElement('html');
  const root = document.createElement('div');
  const appearance = new AppearancePane((n, v) => prefs.set(n, v));
  const editorPane = new EditorPane((n, v) => prefs.set(n, v));
  const effects = new PreferenceEffects(prefs, {
    doc,
    root,
    prefersDark: () => false,
    narrow: () => false,
    themeApplied: () => did.push('bars'),
    appearance,
    editorPane,
    editor: () => ({
      setViewMode: (m) => did.push(`view ${m}`),
      setVimEnabled: (on) => did.push(`vim ${on}`),
      setVimMode: (m) => did.push(`mode ${m}`),
      refreshLayout: () => did.push('layout'),
    }),
    list: { setPreviewStyle: (p) => did.push(`preview ${p}`), setTagsOn: (on) => did.push(`tags ${on}`) },
    status: { setVimOn: (on) => did.push(`badge ${on}`) },
    viewModeChanged: (m) => did.push(`top bar ${m}`),
    fontsReady: () => new Promise(() => undefined),
  });
  return { prefs, storage, effects, did, doc, root, appearance, editorPane };
}

const checked = (el: HTMLElement) => el.querySelector('[aria-checked="true"]')?.getAttribute('data-value');

describe('preference effects', () => {
  it('puts a change from anywhere into the document, the controls and the editor, once', () => {
    const { prefs, storage, effects, did, doc, root, appearance, editorPane } = setUp({ 'zelvaquip:vim': '1' });
    // The page's start put the stored values on the document before the editor was made with them.
    applyToDocument(doc, prefs, false);
    effects.started();
    expect(did).toEqual([]);
    did.length = 0;
    // As if another device changed them: the stored values move, then apply runs.
    storage.setItem('zelvaquip:theme:v2', 'grove');
    storage.setItem('zelvaquip:font:v2', 'literata');
    storage.setItem('zelvaquip:viewMode:v2', 'split');
    storage.setItem('zelvaquip:sidebarStyle:v1', 'preview');
    storage.setItem('zelvaquip:tags:v1', '0');
    storage.setItem('zelvaquip:vim', '0');
    effects.apply();
    expect([doc.dataset.theme, doc.dataset.font, root.dataset.viewMode, root.classList.contains('zelvaquip-mode-source')]).toEqual(['grove', 'literata', 'split', true]);
    expect([checked(appearance.el), checked(editorPane.viewMode.el), appearance.tags.el.getAttribute('aria-checked'), editorPane.vim.el.getAttribute('aria-checked')]).toEqual([
      'grove',
      'split',
      'false',
      'false',
    ]);
    expect(did).toEqual(['bars', 'layout', 'view source', 'top bar split', 'layout', 'preview true', 'tags false', 'badge false', 'vim false', 'mode insert']);
    did.length = 0;
    effects.apply();
    expect(did).toEqual([]);
  });

  it('ignores values it does not know and reads the retired font as Lexend', () => {
    const { effects, doc } = setUp({ 'zelvaquip:theme:v2': 'neon', 'zelvaquip:font:v2': 'jakarta', 'zelvaquip:uiFont:v1': '"><x' });
    effects.apply();
    expect([doc.dataset.theme, doc.dataset.font, doc.dataset.uiFont]).toEqual(['light', 'lexend', 'lexend']);
  });
});
