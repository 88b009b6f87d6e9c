// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { ContentsPanel, type Heading } from './contents-panel';

/** A main column 1000 px wide whose text ends `room` px before its right edge. */
function setup(headings: Heading[], room: number) {
  const main = document.createElement('main');
  const scroller = document.createElement('div');
  const page = document.createElement('div');
  main.append(scroller);
  scroller.append(page);
  document.body.replaceChildren(main);
  const box = (right: number) => () => ({ right, left: 0, top: 0, bottom: 0, width: right, height: 0, x: 0, y: 0, toJSON() {} }) as DOMRect;
  main.getBoundingClientRect = box(1000);
  const edge = { right: 1000 - room };
  page.getBoundingClientRect = () => box(edge.right)();
  const editor = { headings, went: [] as number[], getHeadings: () => editor.headings, goToHeading: (line: number) => editor.went.push(line), focus() {} };
  const panel = new ContentsPanel({ main, scroller, textEdge: () => page, narrow: { matches: false, addEventListener() {} }, editor, frame: (fn) => fn() });
  const titles = () => [...panel.list.querySelectorAll('button')].map((b) => b.textContent);
  return { panel, editor, main, titles, widen: (to: number) => ((edge.right = 1000 - to), panel.measure()) };
}

const h = (line: number, level: number, title: string): Heading => ({ line, level, title });

describe('the contents panel', () => {
  it('keeps a lone title heading in the popup, never as an outline', () => {
    const { panel, titles } = setup([h(0, 1, 'Title')], 300);
    expect(panel.isShown).toBe(false);
    panel.toggle();
    expect(panel.isPopup()).toBe(true);
    expect(titles()).toEqual(['Title']);
  });

  it('turns into the outline once there is room, leaving out the title heading, and stays closed once closed', () => {
    const { panel, titles, widen, main } = setup([h(0, 1, 'Title'), h(2, 2, 'One'), h(5, 3, 'Deeper')], 100);
    expect(panel.isShown).toBe(false);
    widen(152);
    expect(main.style.getPropertyValue('--contents-margin')).toBe('152px');
    expect(panel.isShown && !panel.isPopup()).toBe(true);
    expect(titles()).toEqual(['One', 'Deeper']);
    expect([...panel.list.querySelectorAll('button')].map((b) => b.style.paddingLeft)).toEqual(['10px', '20px']);
    panel.hide();
    expect(panel.isShown).toBe(false);
    widen(400);
    expect(panel.isShown).toBe(false);
    panel.toggle();
    expect(panel.isShown && !panel.isPopup()).toBe(true);
  });

  it('follows changed headings and goes to the chosen one', () => {
    const { panel, editor, titles } = setup([], 0);
    panel.toggle();
    expect(panel.list.textContent).toBe('Add a Markdown heading to see it here.');
    editor.headings = [h(3, 2, 'Later')];
    panel.refresh();
    expect(titles()).toEqual(['Later']);
    panel.list.querySelector('button')!.click();
    expect(editor.went).toEqual([3]);
    expect(panel.isShown).toBe(false);
  });
});
