// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { ActionMenu } from './action-menu';

function setup(sheet = false) {
  document.body.replaceChildren();
  const opener = document.createElement('button');
  const host = document.createElement('div');
  document.body.append(opener, host);
  const ran: string[] = [];
  const menu = new ActionMenu(host);
  menu.show({
    title: 'Garden',
    opener,
    sheet,
    items: ['Pin note', 'Copy Markdown', 'Move to trash'].map((label) => ({ label, run: () => ran.push(`${label} ${menu.open}`) })),
  });
  const items = () => [...host.querySelectorAll<HTMLButtonElement>('.zelvaquip-menu-item')];
  const key = (k: string) => document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
  return { opener, host, ran, menu, items, key };
}

describe('action menus', () => {
  it('focuses the first item, wraps with the arrow keys, and runs a choice after closing', () => {
    const { opener, ran, items, key, menu } = setup();
    expect(opener.getAttribute('aria-expanded')).toBe('true');
    expect(document.activeElement).toBe(items()[0]);
    key('ArrowUp');
    expect(document.activeElement).toBe(items()[2]);
    key('ArrowDown');
    expect(document.activeElement).toBe(items()[0]);
    items()[1].click();
    expect(ran).toEqual(['Copy Markdown false']);
    expect(menu.open).toBe(false);
    expect(opener.getAttribute('aria-expanded')).toBe('false');
  });

  it('closes on Escape and gives the focus back to its opener; a sheet shows its title', () => {
    const { opener, host, ran, key, menu } = setup(true);
    expect(host.querySelector('h2')!.textContent).toBe('Garden');
    key('Escape');
    expect(menu.open).toBe(false);
    expect(ran).toEqual([]);
    expect(document.activeElement).toBe(opener);
  });
});
