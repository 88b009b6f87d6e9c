// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { FATAL_START_MESSAGE, FATAL_START_MESSAGE_DESKTOP, showFatalStart } from './app';

describe('the message when the vault cannot be opened', () => {
  it.each([
    [false, FATAL_START_MESSAGE, /browser storage/],
    [true, FATAL_START_MESSAGE_DESKTOP, /Quit Zelva Quip/],
  ])('in the desktop shell: %s', (nativeShell, message, fits) => {
    const root = document.createElement('div');
    root.append(document.createElement('span'));
    showFatalStart(root, nativeShell);
    expect(root.textContent).toBe(message);
    expect(message).toMatch(fits);
    expect(root.querySelector('[role="alert"]')).not.toBeNull();
    if (nativeShell) expect(root.textContent).not.toMatch(/browser|reload|site data/i);
  });
});
