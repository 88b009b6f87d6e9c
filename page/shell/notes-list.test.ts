// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import type { ListItem } from './list-model';
import { NotesList } from './notes-list';

const row = (id: string, title: string, line: string | null = null): ListItem => ({ kind: 'row', key: id, id, title, line });

function make() {
  const opened: string[] = [];
  const list = new NotesList({ open: (id) => opened.push(id), actions: () => undefined, leaveTop: () => opened.push('top') });
  document.body.replaceChildren(list.el);
  return { list, opened };
}

describe('the notes list view', () => {
  it('keeps row elements across renders, moves them to follow the order, and keeps the focus', () => {
    const { list } = make();
    list.render([row('a', 'A'), row('b', 'B'), row('c', 'C')], 'a', '');
    const c = list.rowButton('c')!;
    c.focus();
    list.render([row('c', 'C edited'), row('a', 'A'), row('b', 'B')], 'c', '');
    expect(list.rowButton('c')).toBe(c);
    expect(document.activeElement).toBe(c);
    expect([...list.el.querySelectorAll('.zelvaquip-row-title')].map((e) => e.textContent)).toEqual(['C edited', 'A', 'B']);
    expect(c.getAttribute('aria-current')).toBe('page');
    expect(list.rowButton('a')!.hasAttribute('aria-current')).toBe(false);
    list.render([row('b', 'B')], 'b', '');
    expect(list.el.children.length).toBe(1);
    expect(list.rowButton('a')).toBeNull();
  });

  it('never parses stored text as markup and marks the query as text', () => {
    const { list } = make();
    list.render([row('x', '<img src=x onerror=alert(1)>', 'a <b>bold</b> Query here')], null, 'query');
    expect(list.el.querySelector('img')).toBeNull();
    expect(list.el.querySelector('b')).toBeNull();
    expect(list.el.querySelector('.zelvaquip-row-title')!.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(list.el.querySelector('mark')!.textContent).toBe('Query');
    expect(list.el.querySelector('.zelvaquip-row-actions')!.getAttribute('aria-label')).toBe('Actions for <img src=x onerror=alert(1)>');
  });

  it('moves through rows with the arrow keys and leaves the top for the search field', () => {
    const { list, opened } = make();
    list.render([{ kind: 'heading', key: ':r', text: 'Recent' }, row('a', 'A'), row('b', 'B')], null, '');
    list.rowButton('a')!.focus();
    list.rowButton('a')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
    expect(document.activeElement).toBe(list.rowButton('b'));
    list.rowButton('b')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true }));
    list.rowButton('a')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true }));
    expect(opened).toEqual(['top']);
    list.rowButton('b')!.click();
    expect(opened).toEqual(['top', 'b']);
    expect(list.firstId()).toBe('a');
  });
});

describe('the drawn window', () => {
  it('draws the first rows of a long list and more on request, and walks past the window with the keyboard', () => {
    const { list } = make();
    const items = Array.from({ length: 450 }, (_, i) => row(`n${i}`, `Note ${i}`));
    list.render(items, null, '');
    expect(list.el.querySelectorAll('.zelvaquip-row').length).toBe(200);
    const last = list.rowButton('n199')!;
    last.focus();
    last.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
    expect(document.activeElement).toBe(list.rowButton('n200'));
    expect(list.el.querySelectorAll('.zelvaquip-row').length).toBe(400);
    expect(list.showMore()).toBe(true);
    expect(list.showMore()).toBe(false);
    expect(list.el.querySelectorAll('.zelvaquip-row').length).toBe(450);
    list.resetWindow();
    list.render(items.slice(1), null, '');
    expect(list.el.querySelectorAll('.zelvaquip-row').length).toBe(200);
    expect(list.el.firstElementChild!.getAttribute('data-id')).toBe('n1');
  });
});

describe('long press', () => {
  it('swallows only the click that ends the long press, even when that click never comes', () => {
    vi.useFakeTimers();
    try {
      const opened: string[] = [];
      const list = new NotesList({
        open: (id) => opened.push(id),
        actions: () => undefined,
        leaveTop: () => undefined,
        longPress: (id) => opened.push('menu ' + id),
        useLongPress: () => true,
      });
      document.body.replaceChildren(list.el);
      list.render([row('a', 'A'), row('b', 'B')], null, '');
      const press = (id: string, ms: number, click: boolean) => {
        const button = list.rowButton(id)!;
        button.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, pointerType: 'touch' }));
        vi.advanceTimersByTime(ms);
        button.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, pointerType: 'touch' }));
        if (click) button.click();
      };
      press('a', 500, true);
      press('b', 50, true);
      // The menu covered the row, so the long press ended without a click on it.
      press('a', 500, false);
      press('b', 50, true);
      expect(opened).toEqual(['menu a', 'b', 'menu a', 'b']);
    } finally {
      vi.useRealTimers();
    }
  });
});
