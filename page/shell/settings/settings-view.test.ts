// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { MemoryHistory } from './memory-history';
import { Settings } from './settings-view';

function setUp(narrow: boolean, signedOutAtStart = false) {
  let signedOut = signedOutAtStart;
  const history = new MemoryHistory();
  const changes: string[] = [];
  const settings = new Settings({ narrow: () => narrow, history, visibility: () => undefined, focusEditor: () => undefined });
  history.onPop = () => settings.sync();
  settings.onChange = (next, previous) => changes.push(`${previous ?? '-'}>${next ?? '-'}`);
  for (const id of ['appearance', 'editor', 'recovery']) settings.register({ id, build: (pane) => pane.append(id) });
  settings.register({ id: 'account', build: () => undefined, signInPage: () => signedOut });
  document.body.replaceChildren(settings.el);
  const entries = () => history.entries.slice(1, history.index + 1).map((s) => `${(s as Record<string, unknown>).zelvaquipSettings}:${(s as Record<string, unknown>).zelvaquipSettingsDepth}`);
  return { history, settings, changes, entries, signIn: () => (signedOut = false) };
}

describe('Settings in the history', () => {
  it('narrow: the category list comes first, and two steps back return to the notes', () => {
    const { history, settings, entries, changes } = setUp(true);
    settings.open('editor');
    expect(entries()).toEqual(['index:1', 'editor:2']);
    expect(settings.pane).toBe('editor');
    history.back();
    expect(settings.pane).toBe('index');
    history.back();
    expect([settings.isOpen, history.index]).toEqual([false, 0]);
    expect(changes).toEqual(['->editor', 'editor>index', 'index>-']);
  });

  it('wide: switching panes replaces the entry, and closing leaves none', () => {
    const { history, settings, entries } = setUp(false);
    let closed = 0;
    settings.open();
    for (const key of ['editor', 'recovery', 'appearance']) settings.open(key);
    expect(entries()).toEqual(['appearance:1']);
    settings.close(() => closed++);
    expect([settings.isOpen, history.index, closed]).toEqual([false, 0, 1]);
    settings.close(() => closed++);
    expect(closed).toBe(2);
  });

  it.each([
    [false, 'appearance'],
    [true, 'index'],
  ])('narrow %s: a hidden category shows %s', (narrow, shown) => {
    const { settings } = setUp(narrow);
    settings.open('storage');
    expect(settings.pane).toBe(shown);
  });

  it('narrow: the tags page turns into the category list', () => {
    const { history, settings, entries } = setUp(true);
    history.pushState({ zelvaquipTags: true });
    settings.open();
    expect(entries()).toEqual(['index:1']);
    expect((history.state as Record<string, unknown>).zelvaquipTags).toBeUndefined();
  });

  it('the sign-in page stands on an entry of its own over another pane, and goes back one step', () => {
    const { settings, entries } = setUp(false, true);
    settings.open('editor');
    settings.open('account');
    expect(entries()).toEqual(['editor:1', 'account:2']);
    expect(settings.el.querySelector<HTMLElement>('.zelvaquip-settings-nav')!.hidden).toBe(true);
    settings.goBack();
    expect(settings.pane).toBe('editor');
  });

  it('narrow: stepping back from a pane deeper than the second entry shows the category list, then closes', () => {
    const { history, settings, entries, signIn } = setUp(true, true);
    settings.open('editor');
    settings.open('account');
    expect(entries()).toEqual(['index:1', 'editor:2', 'account:3']);
    signIn();
    settings.sync();
    settings.goBack();
    expect(entries()).toEqual(['index:1', 'editor:2', 'index:3']);
    expect(settings.pane).toBe('index');
    settings.goBack();
    expect([settings.isOpen, history.index]).toEqual([false, 0]);
  });
});
