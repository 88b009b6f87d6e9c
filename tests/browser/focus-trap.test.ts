// Modal focus in Chromium: Tab wraps inside the modal shown last, focus
// sent outside comes back, and the modal below takes over when it closes.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { FocusTrapPage } from './fixtures/focus-trap-page';
import { startHarness, type Harness } from './harness';

let harness: Harness;
let page: Page;

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.openModule('tests/browser/fixtures/focus-trap-page.ts');
});

afterAll(() => harness?.close());

const focused = () => page.evaluate(() => document.activeElement?.textContent ?? '');
const trap = (name: 'settings' | 'prompt', on: boolean) =>
  page.evaluate(
    ([n, o]) => {
      const t = (window as unknown as { focusTrapPage: FocusTrapPage }).focusTrapPage[n as 'settings' | 'prompt'];
      if (o) t.activate();
      else t.deactivate();
    },
    [name, on] as const,
  );

/** Presses each key and records where the focus is after it. */
async function walk(keys: string[]): Promise<string[]> {
  const out: string[] = [];
  for (const key of keys) {
    await page.keyboard.press(key);
    out.push(await focused());
  }
  return out;
}

describe('FocusTrap', () => {
  it('wraps Tab inside the modal shown last and hands over to the one below when it closes', async () => {
    await trap('settings', true);
    await page.evaluate(() => (document.querySelector('#settings button') as HTMLElement).focus());
    expect(await walk(['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab'])).toEqual(['s2', 's3', 's1', 's3', 's2']);

    // A prompt over Settings takes the focus; Settings does not take it back.
    await trap('prompt', true);
    await page.evaluate(() => (document.querySelector('#prompt button') as HTMLElement).focus());
    expect(await walk(['Tab', 'Tab', 'Shift+Tab', 'Tab'])).toEqual(['p2', 'p1', 'p2', 'p1']);
    // Focus sent behind the prompt comes back to it.
    await page.evaluate(() => (document.querySelector('#page button') as HTMLElement).focus());
    expect(await focused()).toBe('p1');

    await trap('prompt', false);
    await page.evaluate(() => (document.querySelector('#settings button') as HTMLElement).focus());
    expect(await walk(['Shift+Tab'])).toEqual(['s3']);
    await trap('settings', false);
    expect(await walk(['Tab'])).toEqual(['p1']);
    expect(harness.pageErrors).toEqual([]);
  });
});
