import { describe, expect, it } from 'vitest';
import { placeMenu } from './editor-menus';

describe('placing an editor menu', () => {
  it.each([
    // anchor, anchor top in window, page width, window height, content height -> left, top
    ['below the caret when there is room', { x: 40, y: 100, height: 22 }, 100, 700, 800, 150, { left: 40, top: 128 }],
    ['above the caret near the bottom when there is more room above', { x: 40, y: 700, height: 22 }, 700, 700, 760, 150, { left: 40, top: 544 }],
    ['below when neither side has room but below has more', { x: 40, y: 50, height: 22 }, 50, 700, 200, 150, { left: 40, top: 78 }],
    ['inside the page on the right', { x: 690, y: 10, height: 22 }, 10, 700, 800, 100, { left: 444, top: 38 }],
    ['at least at the page start', { x: 10, y: 10, height: 22 }, 10, 200, 800, 100, { left: 0, top: 38 }],
    ['with 240 pixels assumed before it has content', { x: 0, y: 600, height: 20 }, 600, 800, 700, 0, { left: 0, top: 354 }],
  ])('%s', (_name, anchor, viewTop, pageWidth, windowHeight, content, want) => {
    expect(placeMenu(anchor, viewTop, pageWidth, windowHeight, content)).toEqual(want);
  });

  it.each([
    // anchor, anchor top in window, visible top and bottom, content height -> top
    ['above when the status bar leaves too little room below', { x: 0, y: 400, height: 22 }, 400, 60, 660, 280, 114],
    ['below when the bar leaves enough', { x: 0, y: 300, height: 22 }, 300, 60, 660, 280, 328],
    ['below when a top bar leaves too little room above', { x: 0, y: 120, height: 22 }, 120, 100, 400, 280, 148],
  ])('%s', (_name, anchor, viewTop, visibleTop, visibleBottom, content, top) => {
    expect(placeMenu(anchor, viewTop, 800, visibleBottom, content, visibleTop).top).toBe(top);
  });
});
