// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { CLIPBOARD_UNAVAILABLE, COPIED, PASTE_UNAVAILABLE, SelectionBar } from './selection-bar';

describe('the selection bar', () => {
  // [button, clipboard works, toast]
  const cases: [string, boolean, string | null][] = [
    ['Copy', true, COPIED],
    ['Copy', false, CLIPBOARD_UNAVAILABLE],
    ['Cut', true, null],
    ['Cut', false, CLIPBOARD_UNAVAILABLE],
    ['Paste', true, null],
    ['Paste', false, PASTE_UNAVAILABLE],
  ];

  it.each(cases)('%s with a clipboard that works: %s', async (label, works, toast) => {
    const said: string[] = [];
    const ran: string[] = [];
    const bar = new SelectionBar({
      editor: () => ({
        clipboard: async (action) => {
          ran.push(action);
          if (!works) throw new Error('denied');
        },
        focus: () => undefined,
      }),
      toast: (m) => said.push(m),
    });
    const button = [...bar.el.querySelectorAll('button')].find((b) => b.textContent === label)!;
    const down = new Event('pointerdown', { cancelable: true });
    button.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    button.click();
    await new Promise((ok) => setTimeout(ok, 0));
    expect(ran).toEqual([label.toLowerCase()]);
    expect(said).toEqual(toast ? [toast] : []);
  });
});
