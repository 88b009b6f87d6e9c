// The preview's renderer as the pane holds it: the Markdown parser and the
// rendering code are a module of their own, loaded the first time a note is
// shown in the preview, so starting the app does not pay for them.

import type { AssetStorage } from '../../store/asset-storage';
import type * as Rendering from './render-preview';
import type { Deadline, PreviewRenderer } from './render-preview';

export { previewClickTarget } from './preview-click';

type RendererModule = typeof Rendering;

let loaded: RendererModule | null = null;
let loading: Promise<RendererModule> | null = null;

/** Loads the rendering code once, all renderers sharing the load; after a failure the next call tries again. */
export function loadPreviewRenderer(): Promise<void> {
  loading ??= import('./render-preview').then(
    (module) => (loaded = module),
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading.then(() => undefined);
}

/**
 * Stands in for the renderer until its code is loaded: meanwhile a render is
 * not done, so the pane comes back to it as it does between two slices, and
 * the container says it is busy. A failed load ends that render with a
 * message; the next render tries again. Invariant: once `real` exists it
 * alone fills the container.
 */
export class LazyPreviewRenderer {
  private real: PreviewRenderer | null = null;
  private waiting = false;
  private failed = false;

  constructor(private readonly container: Element) {}

  renderWithin(text: string, assets: AssetStorage | null, deadline: Deadline): boolean {
    const real = this.ready();
    if (real) return real.renderWithin(text, assets, deadline);
    if (this.failed) {
      this.failed = false;
      this.container.removeAttribute('aria-busy');
      this.container.replaceChildren(this.container.ownerDocument.createTextNode('The preview could not be loaded.'));
      return true;
    }
    this.container.setAttribute('aria-busy', 'true');
    if (!this.waiting) {
      this.waiting = true;
      // A message left by a failed load gives way to the loading hint.
      this.container.replaceChildren();
      loadPreviewRenderer().then(
        () => (this.waiting = false),
        () => {
          this.waiting = false;
          this.failed = true;
        },
      );
    }
    return false;
  }

  elementForLine(line: number): Element | null {
    return this.real?.elementForLine(line) ?? null;
  }

  clear(): void {
    if (this.real) this.real.clear();
    else this.container.replaceChildren();
    this.container.removeAttribute('aria-busy');
  }

  private ready(): PreviewRenderer | null {
    if (this.real || !loaded) return this.real;
    this.container.removeAttribute('aria-busy');
    this.container.replaceChildren();
    return (this.real = new loaded.PreviewRenderer(this.container));
  }
}
