// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { KeyboardFit } from './keyboard-fit';

function setUp() {
  const screen = { width: 390, height: 800, visible: 800, scale: 1, focused: true };
  const did: string[] = [];
  const main = document.createElement('main');
  const fit = new KeyboardFit({
    viewport: { innerWidth: () => screen.width, innerHeight: () => screen.height, visual: () => ({ height: screen.visible, offsetTop: 0, scale: screen.scale }) },
    narrow: () => true,
    editorFocused: () => screen.focused,
    main,
    scroller: document.createElement('div'),
    page: document.createElement('div'),
    blurEditor: () => did.push('blur'),
    relayout: (shrank) => did.push(`relayout ${shrank}`),
  });
  return { screen, did, main, fit };
}

describe('the on-screen keyboard', () => {
  it('takes a small toolbar for no keyboard, opens above 120 pixels and ends editing when dismissed', () => {
    const { screen, did, main, fit } = setUp();
    screen.visible = 720; // a toolbar: 80 pixels
    fit.track();
    expect([fit.open, did]).toEqual([false, ['relayout true']]);
    screen.visible = 480;
    fit.track();
    expect([fit.open, main.style.height]).toEqual([true, '480px']);
    screen.visible = 700; // 100 pixels: still counted as open
    fit.track();
    expect(fit.open).toBe(true);
    screen.visible = 760; // 40 pixels: dismissed
    fit.track();
    expect([fit.open, did.at(-1)]).toEqual([false, 'blur']);
  });

  it('lets the column go when the editor loses the focus, and does nothing while zoomed', () => {
    const { screen, did, main, fit } = setUp();
    screen.visible = 480;
    fit.track();
    screen.focused = false;
    fit.track();
    expect([fit.open, main.style.height, main.style.top]).toEqual([false, '', '']);
    screen.focused = true;
    screen.scale = 2;
    did.length = 0;
    fit.track();
    expect([did, main.style.height]).toEqual([[], '']);
  });
});
