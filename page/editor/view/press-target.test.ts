// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { DraftMarks } from './draft-marks';
import { pressTargetOf } from './view-port';
import { WritingDrafts } from '../model/writing-drafts';

function el(tag: string, className: string, data: Record<string, string> = {}, ...children: Element[]): HTMLElement {
  const e = document.createElement(tag);
  e.className = className;
  Object.assign(e.dataset, data);
  e.append(...children);
  return e;
}

describe('press targets', () => {
  it('classifies presses by the drawn classes and data attributes', () => {
    const inner = el('span', 'zelvaquip-link-label');
    el('span', 'zelvaquip-link', { href: 'mailto:a@b.org' }, inner);
    expect(pressTargetOf(inner)).toEqual({ kind: 'link', href: 'mailto:a@b.org' });
    const tagText = el('span', '');
    el('span', 'zelvaquip-tag', { tag: 'work' }, tagText);
    expect(pressTargetOf(tagText)).toEqual({ kind: 'tag', tag: 'work' });
    expect(pressTargetOf(el('span', 'zelvaquip-wikilink', { wikilinkTarget: 'Note' }))).toEqual({ kind: 'wikilink', target: 'Note' });
    expect(pressTargetOf(el('span', 'zelvaquip-checkbox', { taskLine: '4' }))).toEqual({ kind: 'checkbox', line: 4 });
    expect(pressTargetOf(el('span', 'zelvaquip-checkbox', { taskLine: 'x' }))).toEqual({ kind: 'text' });
    const img = el('img', 'zelvaquip-image');
    el('button', 'zelvaquip-image-button', {}, img);
    expect(pressTargetOf(img)).toEqual({ kind: 'image-button' });
    expect(pressTargetOf(el('div', 'zelvaquip-line'))).toEqual({ kind: 'text' });
    expect(pressTargetOf(null)).toEqual({ kind: 'text' });
  });
});

describe('draft nodes', () => {
  it('shows partial text in a node attached to the line that holds the draft end, with a stop button', () => {
    const drafts = new WritingDrafts();
    const marks = new DraftMarks();
    const reasons: string[] = [];
    drafts.begin('k', { from: 2, to: 5, label: 'Writer', color: '#248379', cancel: (r) => reasons.push(r) });
    drafts.progress('k', 'partial');
    const lines = [el('div', 'zelvaquip-line'), el('div', 'zelvaquip-line')];
    const lineOf = (offset: number) => (offset > 3 ? 1 : 0);
    marks.draw(drafts, (line) => lines[line] ?? null, lineOf);
    const node = lines[1].querySelector('.zelvaquip-writing') as HTMLElement;
    expect(node.classList.contains('zelvaquip-writing-below')).toBe(true);
    expect(node.textContent).toBe('partialWriter');
    const button = node.querySelector('button') as HTMLButtonElement;
    expect(button.getAttribute('aria-label')).toBe('Stop Writer');
    button.click();
    expect(reasons).toEqual(['stop']);
    marks.draw(drafts, () => null, lineOf);
    expect(node.isConnected).toBe(false);
    expect(node.parentElement).toBeNull();
    marks.draw(drafts, (line) => lines[line] ?? null, lineOf);
    expect(node.parentElement).toBe(lines[1]);
    drafts.take('k');
    expect(drafts.active).toBe(false);
    marks.draw(drafts, (line) => lines[line] ?? null, lineOf);
    expect(node.parentElement).toBeNull();
  });
});
