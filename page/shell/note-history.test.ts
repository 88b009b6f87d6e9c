import { describe, expect, it } from 'vitest';
import { BACK_LIMIT, NoteHistory } from './note-history';

describe('the history between notes', () => {
  it('keeps the newest 50 visits and empties the forward stack on a new visit', () => {
    const h = new NoteHistory();
    for (let i = 0; i < BACK_LIMIT + 5; i++) h.visitFrom(`n${i}`);
    expect(h.back).toHaveLength(BACK_LIMIT);
    expect(h.back[0]).toBe('n5');
    expect(h.step('back', 'here', () => true)).toBe(`n${BACK_LIMIT + 4}`);
    expect(h.forward).toEqual(['here']);
    h.visitFrom('elsewhere');
    expect(h.forward).toEqual([]);
  });

  it('steps over notes that are gone and moves nothing when none is left', () => {
    const h = new NoteHistory();
    h.visitFrom('a');
    h.visitFrom('gone');
    expect(h.step('back', 'c', (id) => id !== 'gone')).toBe('a');
    expect(h.back).toEqual([]);
    expect(h.step('back', 'a', () => true)).toBeNull();
    expect(h.forward).toEqual(['c']);
    expect(h.step('forward', 'a', () => true)).toBe('c');
    expect(h.back).toEqual(['a']);
  });
});
