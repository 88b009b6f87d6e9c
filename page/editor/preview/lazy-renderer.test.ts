// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { LazyPreviewRenderer, loadPreviewRenderer } from './lazy-renderer';

describe('LazyPreviewRenderer', () => {
  it('is busy until the rendering code is loaded, then renders the note alone', async () => {
    const container = document.createElement('article');
    const renderer = new LazyPreviewRenderer(container);
    // The first render of this process starts the load: not done yet, nothing shown but the busy mark.
    expect(renderer.renderWithin('# One\n\ntwo', null, () => true)).toBe(false);
    expect(container.getAttribute('aria-busy')).toBe('true');
    expect(container.childNodes).toHaveLength(0);
    expect(renderer.elementForLine(0)).toBeNull();

    await loadPreviewRenderer();
    while (!renderer.renderWithin('# One\n\ntwo', null, () => true));
    expect(container.hasAttribute('aria-busy')).toBe(false);
    expect(container.querySelector('h1')?.textContent).toBe('One');
    expect(renderer.elementForLine(2)?.textContent).toBe('two');

    renderer.clear();
    expect(container.childNodes).toHaveLength(0);
  });

  it('renders at once once the code is there', async () => {
    await loadPreviewRenderer();
    const container = document.createElement('article');
    expect(new LazyPreviewRenderer(container).renderWithin('- [x] done', null, () => false)).toBe(true);
    expect(container.querySelector<HTMLInputElement>('li input')?.checked).toBe(true);
  });
});
