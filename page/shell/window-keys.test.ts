import { describe, expect, it } from 'vitest';
import { windowKeyAction, windowKeyActions, type KeyPress } from './window-keys';

function press(key: string, mods: Partial<KeyPress> = {}): KeyPress {
  return { key, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, repeat: false, isComposing: false, ...mods };
}

const ctrl = { ctrlKey: true };
const cmdShift = { metaKey: true, shiftKey: true };

describe('the window key table', () => {
  // [key press, Settings open, expected action or null, Settings closed first]
  const cases: [string, KeyPress, boolean, string | null, boolean][] = [
    ['Escape with Settings open: the tags page first', press('Escape'), true, 'tagsBack', false],
    ['Escape with Settings closed: the tags page first', press('Escape'), false, 'tagsBack', false],
    ['Alt+Left', press('ArrowLeft', { altKey: true }), false, 'historyBack', false],
    ['Ctrl+Alt+Left is no back key', press('ArrowLeft', { altKey: true, ctrlKey: true }), false, null, false],
    ['mod+N', press('n', ctrl), false, 'newNote', false],
    ['mod+N closes Settings first', press('n', ctrl), true, 'newNote', true],
    ['mod+Shift+N', press('N', cmdShift), false, 'quickActions', false],
    ['mod+P', press('p', ctrl), false, 'quickNotes', false],
    ['mod+Shift+P', press('P', cmdShift), false, 'quickActions', false],
    ['mod+K', press('k', ctrl), true, 'quickActions', true],
    ['a held mod+N repeats nothing', press('n', { ...ctrl, repeat: true }), false, null, false],
    ['mod+comma opens Settings', press(',', ctrl), false, 'toggleSettings', false],
    ['mod+comma closes Settings', press(',', ctrl), true, 'toggleSettings', false],
    ['mod+backslash', press('\\', ctrl), false, 'toggleNotes', false],
    ['mod+backslash waits while Settings is open', press('\\', ctrl), true, null, false],
    ['mod+Shift+F', press('F', cmdShift), false, 'findNotes', false],
    ['mod+F without Shift is the browser\'s', press('f', ctrl), false, null, false],
    ['Alt turns shortcuts off', press('n', { ...ctrl, altKey: true }), false, null, false],
    ['no modifier', press('n'), false, null, false],
    ['composing text', press('Escape', { isComposing: true }), true, null, false],
  ];

  it.each(cases)('%s', (_name, key, settingsOpen, action, closeSettings) => {
    const found = windowKeyAction(key, settingsOpen);
    expect(found?.action ?? null).toBe(action);
    if (found) expect(found.closeSettings).toBe(closeSettings);
  });

  it('tries the Escape rows in order: tags page, contents popup, then the editor page or Settings', () => {
    expect(windowKeyActions(press('Escape'), false).map((f) => f.action)).toEqual(['tagsBack', 'closeContents', 'pageBack']);
    expect(windowKeyActions(press('Escape'), true).map((f) => f.action)).toEqual(['tagsBack', 'settingsBack']);
  });
});
