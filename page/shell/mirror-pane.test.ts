// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { MIRROR_HINT, MIRROR_OPEN_WARNING, MIRROR_PAUSED_HINT, MIRROR_PICK_WARNING, MIRROR_STOP_WARNING, type MirrorHost, startMirrorPane } from './mirror-pane';
import { MemoryHistory } from './settings/memory-history';
import { Settings as SettingsPanel } from './settings/settings-view';

/** Settings on a wide layout over a history of its own. */
function newSettings(): SettingsPanel {
  const history = new MemoryHistory();
  const settings = new SettingsPanel({ narrow: () => false, history, visibility: () => undefined, focusEditor: () => undefined });
  history.onPop = () => settings.sync();
  return settings;
}

/** A native mirror that answers from a script; each call takes the next answer or fails with its error. */
function fakeHost(over: Partial<MirrorHost> = {}) {
  const calls: string[] = [];
  const host: MirrorHost = {
    supported: async () => true,
    get: async (scope) => {
      calls.push(`get ${scope}`);
      return '';
    },
    pick: async (scope) => {
      calls.push(`pick ${scope}`);
      return '';
    },
    clear: async (scope) => {
      calls.push(`clear ${scope}`);
    },
    ...over,
  };
  return { host, calls };
}

function outlets() {
  const said: string[] = [];
  return { said, toast: (m: string) => said.push(`toast: ${m}`), warn: (m: string) => said.push(`warn: ${m}`) };
}

async function settle() {
  for (let i = 0; i < 10; i++) await new Promise((ok) => setTimeout(ok, 0));
}

function openStorage(settings: SettingsPanel) {
  document.body.replaceChildren(settings.el);
  settings.open('storage');
  const q = <T extends HTMLElement>(s: string) => settings.el.querySelector<T>(s)!;
  return {
    hint: () => q('.zelvaquip-mirror-hint').textContent,
    choose: () => q<HTMLButtonElement>('.zelvaquip-mirror-choose'),
    stop: () => q<HTMLButtonElement>('.zelvaquip-mirror-stop'),
  };
}

describe('the mirror folder option', () => {
  it('is not offered where mirroring is unsupported or the question fails', async () => {
    for (const supported of [async () => false, async () => Promise.reject(new Error('no'))]) {
      const settings = newSettings();
      const { host, calls } = fakeHost({ supported });
      expect(await startMirrorPane(settings, host, '', outlets())).toBeNull();
      expect(settings.section('storage')?.button.hidden).toBe(true);
      expect(calls).toEqual([]);
    }
  });

  it('asks for the folder at start, so the native watch runs, and shows it', async () => {
    const settings = newSettings();
    const { host, calls } = fakeHost({ get: async (scope) => (calls.push(`get ${scope}`), '/home/u/Notes') });
    const out = outlets();
    await startMirrorPane(settings, host, ':["o","k"]', out);
    expect(calls).toEqual(['get :["o","k"]']);
    const pane = openStorage(settings);
    expect(pane.hint()).toBe('/home/u/Notes');
    expect(pane.choose().textContent).toBe('Change');
    expect(pane.stop().hidden).toBe(false);
    expect(out.said).toEqual([]);
  });

  it('says mirroring is paused when the folder cannot be opened, and warns once at start', async () => {
    const settings = newSettings();
    const { host } = fakeHost({ get: async () => Promise.reject(new Error('mirroring paused: mirror metadata directory unavailable')) });
    const out = outlets();
    await startMirrorPane(settings, host, '', out);
    const pane = openStorage(settings);
    await settle();
    expect(pane.hint()).toBe(MIRROR_PAUSED_HINT);
    expect(pane.stop().hidden).toBe(false);
    expect(out.said).toEqual([`warn: ${MIRROR_OPEN_WARNING}`]);
  });

  it('connects a chosen folder, keeps the old one on cancel, and stops', async () => {
    const settings = newSettings();
    const picks = ['/srv/notes', '/srv/notes'];
    const { host, calls } = fakeHost({
      pick: async (scope) => (calls.push(`pick ${scope}`), picks.shift() ?? ''),
    });
    const out = outlets();
    await startMirrorPane(settings, host, '', out);
    const pane = openStorage(settings);
    await settle();
    expect(pane.hint()).toBe(MIRROR_HINT);
    expect(pane.choose().textContent).toBe('Choose…');
    expect(pane.stop().hidden).toBe(true);

    pane.choose().click();
    await settle();
    expect(pane.hint()).toBe('/srv/notes');
    expect(pane.choose().textContent).toBe('Change');
    pane.choose().click(); // cancelled: the same folder comes back
    await settle();
    expect(out.said).toEqual(['toast: Mirror folder connected']);

    pane.stop().click();
    await settle();
    expect(pane.hint()).toBe(MIRROR_HINT);
    expect(pane.stop().hidden).toBe(true);
    expect(out.said).toEqual(['toast: Mirror folder connected', 'toast: Mirror folder disconnected']);
    expect(calls.filter((c) => !c.startsWith('get'))).toEqual(['pick ', 'pick ', 'clear ']);
  });

  it('warns when choosing or stopping fails and keeps what it showed', async () => {
    const settings = newSettings();
    const { host } = fakeHost({
      get: async () => '/srv/notes',
      pick: async () => Promise.reject(new Error('dialog failed')),
      clear: async () => Promise.reject(new Error('database is locked')),
    });
    const out = outlets();
    await startMirrorPane(settings, host, '', out);
    const pane = openStorage(settings);
    await settle();
    pane.choose().click();
    await settle();
    pane.stop().click();
    await settle();
    expect(out.said).toEqual([`warn: ${MIRROR_PICK_WARNING}`, `warn: ${MIRROR_STOP_WARNING}`]);
    expect(pane.hint()).toBe('/srv/notes');
  });
});
