import { describe, expect, it } from 'vitest';
import { editsSource, fontOf, listStylePreview, LocalPreferences, tagsOn, themeOf, vimOn } from './preferences';
import { MemoryStorage } from './test-support';

describe('local preferences', () => {
  it('reads each preference under its own key, with the start defaults when unset', () => {
    const localStorage = new MemoryStorage();
    const prefs = new LocalPreferences(localStorage);
    expect([themeOf(prefs, true), themeOf(prefs, false), fontOf(prefs)]).toEqual(['dark', 'light', 'lexend']);
    expect([tagsOn(prefs), vimOn(prefs), editsSource(prefs)]).toEqual([true, false, false]);
    expect([listStylePreview(prefs, true), listStylePreview(prefs, false)]).toEqual([true, false]);
    localStorage.setItem('zelvaquip:theme:v2', 'grove');
    localStorage.setItem('zelvaquip:tags:v1', '0');
    localStorage.setItem('zelvaquip:vim', '1');
    localStorage.setItem('zelvaquip:viewMode:v2', 'split');
    localStorage.setItem('zelvaquip:sidebarStyle:v1', 'compact');
    expect([themeOf(prefs, true), tagsOn(prefs), vimOn(prefs), editsSource(prefs), listStylePreview(prefs, true)]).toEqual(['grove', false, true, true, false]);
    prefs.set('tags', '1');
    expect(localStorage.getItem('zelvaquip:tags:v1')).toBe('1');
  });

  it('reads a blocked storage as unset and ignores failed writes', () => {
    const blocked = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    } as unknown as Storage;
    const prefs = new LocalPreferences(blocked);
    expect(themeOf(prefs, false)).toBe('light');
    expect(() => prefs.set('vim', '1')).not.toThrow();
  });
});
