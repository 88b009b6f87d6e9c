import { afterAll, describe, expect, it } from 'vitest';
import { composeNote, elementId, launch, removeOnceQuit, sandbox, until, welcomeListed } from './harness';

const CONTROL = '\uE009';
const RELEASE = '\uE000';
const ENTER = '\uE007';

/** The preview's headings and whether it still waits for its code; null while the preview is not shown. */
const PREVIEW = `const article = document.querySelector('.zelvaquip-preview:not([hidden]) .zelvaquip-preview-article');
  return article ? { busy: article.hasAttribute('aria-busy'), headings: [...article.querySelectorAll('h1, h2')].map((e) => e.textContent) } : null;`;

type Preview = { busy: boolean; headings: string[] } | null;

describe('the split preview in the desktop window', () => {
  const box = sandbox();
  afterAll(() => removeOnceQuit(box));

  it('loads its rendering code through the app scheme, under the page policy, when first switched on', async () => {
    const app = await launch({ box });
    try {
      await welcomeListed(app);
      // The rendering code is not part of what the window starts with.
      expect(await app.run<boolean>(`return performance.getEntriesByType('resource').some((e) => /render-preview/.test(e.name));`)).toBe(false);
      const input = await composeNote(app);
      await app.client.elementSendKeys(input, `# Top${ENTER}${ENTER}## Second`);
      await app.client.elementSendKeys(input, `${CONTROL}k${RELEASE}`);
      await until<boolean>(app, `return document.activeElement?.classList.contains('zelvaquip-quick-input') ?? false;`, (open) => open === true);
      await app.client.elementSendKeys(await elementId(app, '.zelvaquip-quick-input'), `split${ENTER}`);
      const shown = await until<Preview>(app, PREVIEW, (p) => p !== null && !p.busy && p.headings.length === 2);
      expect(shown?.headings).toEqual(['Top', 'Second']);
      expect(app.log()).not.toMatch(/Content Security Policy|Refused to load/);
    } finally {
      await app.close();
    }
  });
});
