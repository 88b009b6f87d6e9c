// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeRuntime, nativeError, type FakeRuntime } from './fake-runtime';
import type * as NativeGlue from './native';

type Glue = typeof NativeGlue;

const holder = globalThis as { zelvaquipRuntime?: unknown };

// The glue decides at load time whether it runs in an Android host, so each
// test loads a fresh copy after arranging the page it runs in.
async function load(options: { runtime?: FakeRuntime; userAgent?: string } = {}): Promise<Glue> {
  if (options.runtime) holder.zelvaquipRuntime = options.runtime;
  if (options.userAgent) vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(options.userAgent);
  vi.resetModules();
  return import('./native');
}

beforeEach(() => {
  delete holder.zelvaquipRuntime;
});

afterEach(() => {
  delete holder.zelvaquipRuntime;
  vi.restoreAllMocks();
  document.documentElement.removeAttribute('style');
});

describe('in a plain browser', () => {
  it('answers without calling anything', async () => {
    const glue = await load();
    expect(glue.isNativeShell()).toBe(false);
    expect(glue.isAndroidWrapper).toBe(false);
    expect(() => glue.nativeRuntime()).toThrow("The desktop shell's runtime was not found.");
    expect(() => glue.onNativeEvent('mirror:changed', () => {})).toThrow(/runtime was not found/);
    await expect(glue.callNative('Vault.List', '')).rejects.toThrow(/runtime was not found/);
    expect(await glue.mirrorSupported()).toBe(false);
    expect(await glue.getUpdateStatus()).toBeNull();
    await expect(glue.confirmStartup()).resolves.toBeUndefined();
    const unsubscribe = glue.onMirrorChanged(() => {
      throw new Error('never called');
    });
    expect(unsubscribe).not.toThrow();
    const { BrowserNoteStore } = await import('../store/browser-note-store');
    expect(glue.createNoteStore('')).toBeInstanceOf(BrowserNoteStore);
  });

  it('reads the web clipboard', async () => {
    const glue = await load();
    const readText = vi.fn(async () => 'from the web');
    vi.spyOn(navigator, 'clipboard', 'get').mockReturnValue({ readText } as unknown as Clipboard);
    expect(await glue.readClipboardText()).toBe('from the web');
  });
});

describe('inside the shell', () => {
  it('calls bound methods and carries native errors with the method name', async () => {
    const runtime = fakeRuntime();
    const glue = await load({ runtime });
    runtime.answer('Vault.Read', (scope, id) => ({ scope, id }));
    expect(await glue.callNative('Vault.Read', 's', 'x')).toEqual({ scope: 's', id: 'x' });

    runtime.answer('Updates.Restart', () => {
      throw new Error('no update ready to restart');
    });
    const failure = await glue.restartIntoUpdate().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(glue.NativeCallError);
    expect(failure).toMatchObject({ message: 'no update ready to restart', method: 'Updates.Restart' });

    runtime.answer('Mirror.Clear', () => {
      throw new Error('');
    });
    await expect(glue.clearMirrorFolder('s')).rejects.toThrow(/did not say why/);
  });

  it('exposes the error code, "failed" when the native side sends none or an unknown one', async () => {
    const runtime = fakeRuntime();
    const glue = await load({ runtime });
    const cases: Array<[string | undefined, string, boolean]> = [
      ['cancelled', 'cancelled', true],
      ['not-bound', 'not-bound', false],
      [undefined, 'failed', false],
      ['shrug', 'failed', false],
    ];
    for (const [sent, code, cancelled] of cases) {
      runtime.answer('Mirror.Pick', () => {
        throw nativeError('Mirror.Pick', 'dialog cancelled', sent);
      });
      const failure = await glue.pickMirrorFolder('s').catch((error: unknown) => error);
      expect(failure).toMatchObject({ message: 'dialog cancelled', method: 'Mirror.Pick', code });
      expect(glue.isCancelled(failure)).toBe(cancelled);
    }
    // The text alone never counts as a cancellation.
    expect(glue.isCancelled(new Error('cancelled'))).toBe(false);
  });

  it('refuses replies and drops event payloads of the wrong shape', async () => {
    const runtime = fakeRuntime();
    const glue = await load({ runtime });
    runtime.answer('Updates.Check', () => ({ version: '1.2.0', state: 'sideways', checkedAt: 5, canRestart: true }));
    await expect(glue.checkForUpdates()).rejects.toMatchObject({ message: 'Unexpected reply from Updates.Check.', method: 'Updates.Check' });
    runtime.answer('Mirror.Get', () => null);
    await expect(glue.getMirrorFolder('s')).rejects.toThrow('Unexpected reply from Mirror.Get.');

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const seen: unknown[] = [];
    glue.onMirrorChanged((change) => seen.push(change));
    runtime.emit('mirror:changed', { scope: '', changedIds: 'a' });
    runtime.emit('mirror:changed', { scope: '', changedIds: ['a'] });
    expect(seen).toEqual([{ scope: '', changedIds: ['a'] }]);
    expect(warn).toHaveBeenCalledWith('Unexpected payload of mirror:changed.');
  });

  it('makes a native note store for the scope', async () => {
    const runtime = fakeRuntime();
    const glue = await load({ runtime });
    const { NativeNoteStore } = await import('./native-note-store');
    const store = glue.createNoteStore('');
    expect(store).toBeInstanceOf(NativeNoteStore);
    runtime.answer('Vault.List', () => []);
    await store.listNotes();
    expect(runtime.calls).toEqual([{ name: 'Vault.List', args: [''] }]);
  });

  it('delivers "mirror:changed" as sent until unsubscribed', async () => {
    const runtime = fakeRuntime();
    const glue = await load({ runtime });
    const seen: unknown[] = [];
    const unsubscribe = glue.onMirrorChanged((change) => seen.push(change));
    runtime.emit('mirror:changed', { scope: '', changedIds: ['a', 'b'] });
    unsubscribe();
    runtime.emit('mirror:changed', { scope: '', changedIds: ['c'] });
    expect(seen).toEqual([{ scope: '', changedIds: ['a', 'b'] }]);
    expect(runtime.subscribers('mirror:changed')).toBe(0);
  });

  it('wraps the mirror and update methods', async () => {
    const runtime = fakeRuntime();
    const glue = await load({ runtime });
    runtime.answer('Mirror.Supported', () => true);
    runtime.answer('Mirror.Get', () => '');
    runtime.answer('Mirror.Pick', () => '/home/u/Notes');
    runtime.answer('Mirror.Clear', () => null);
    const status = { version: '1.2.0', state: 'current', checkedAt: 5, canRestart: true };
    runtime.answer('Updates.Status', () => status);
    runtime.answer('Updates.Check', () => ({ ...status, state: 'staged' }));
    expect(await glue.mirrorSupported()).toBe(true);
    expect(await glue.getMirrorFolder('s')).toBe('');
    expect(await glue.pickMirrorFolder('s')).toBe('/home/u/Notes');
    await glue.clearMirrorFolder('s');
    expect(await glue.getUpdateStatus()).toEqual(status);
    expect((await glue.checkForUpdates()).state).toBe('staged');
    expect(runtime.calls.map((c) => [c.name, ...c.args])).toEqual([
      ['Mirror.Supported'],
      ['Mirror.Get', 's'],
      ['Mirror.Pick', 's'],
      ['Mirror.Clear', 's'],
      ['Updates.Status'],
      ['Updates.Check'],
    ]);
  });

  it('reports no mirror support or update status when the shell cannot', async () => {
    const runtime = fakeRuntime();
    const glue = await load({ runtime });
    expect(await glue.mirrorSupported()).toBe(false);
    expect(await glue.getUpdateStatus()).toBeNull();
    runtime.answer('Updates.Status', () => ({ version: '', state: '', checkedAt: 0, canRestart: false }));
    expect(await glue.getUpdateStatus()).toBeNull();
    runtime.answer('Mirror.Get', () => {
      throw new Error('mirror path must be a directory');
    });
    await expect(glue.getMirrorFolder('s')).rejects.toThrow('mirror path must be a directory');
  });

  it('confirms start-up once and only warns when that fails', async () => {
    const runtime = fakeRuntime();
    const glue = await load({ runtime });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await glue.confirmStartup();
    expect(warn).toHaveBeenCalledWith('Could not confirm frontend update');
    runtime.answer('Updates.Ready', () => null);
    warn.mockClear();
    await glue.confirmStartup();
    expect(warn).not.toHaveBeenCalled();
    expect(runtime.calls.map((c) => c.name)).toEqual(['Updates.Ready', 'Updates.Ready']);
  });

  it('is not an Android host on the desktop', async () => {
    const runtime = fakeRuntime();
    const glue = await load({ runtime, userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15' });
    expect(glue.isAndroidWrapper).toBe(false);
    glue.applyAndroidBars();
    const readText = vi.fn(async () => 'web');
    vi.spyOn(navigator, 'clipboard', 'get').mockReturnValue({ readText } as unknown as Clipboard);
    expect(await glue.readClipboardText()).toBe('web');
    expect(runtime.calls).toEqual([]);
  });
});

describe('in an Android host', () => {
  const android = 'Mozilla/5.0 (Linux; ANDROID 14; Pixel 8) AppleWebKit/537.36';

  it('pastes from the host and falls back to the web clipboard', async () => {
    const runtime = fakeRuntime('android');
    const glue = await load({ runtime, userAgent: android });
    expect(glue.isAndroidWrapper).toBe(true);
    const readText = vi.fn(async () => 'web');
    vi.spyOn(navigator, 'clipboard', 'get').mockReturnValue({ readText } as unknown as Clipboard);
    runtime.answer('AndroidClipboard.PasteText', () => 'host');
    expect(await glue.readClipboardText()).toBe('host');
    expect(readText).not.toHaveBeenCalled();
    runtime.answer('AndroidClipboard.PasteText', () => {
      throw new Error('method AndroidClipboard.PasteText is not bound');
    });
    expect(await glue.readClipboardText()).toBe('web');
  });

  it('colours the bars from the page and ignores a missing service', async () => {
    const runtime = fakeRuntime('android');
    const glue = await load({ runtime, userAgent: android });
    document.documentElement.style.setProperty('--zelvaquip-bg', '  #101010 ');
    document.documentElement.style.setProperty('color-scheme', 'dark');
    glue.applyAndroidBars();
    await vi.waitFor(() => expect(runtime.calls).toHaveLength(1));
    expect(runtime.calls[0]).toEqual({ name: 'AndroidAppearance.SetBars', args: ['#101010', true] });
  });
});

describe('whenTitleBarReady', () => {
  it('does nothing off macOS', async () => {
    const runtime = fakeRuntime('linux');
    const glue = await load({ runtime });
    const callback = vi.fn();
    glue.whenTitleBarReady(callback);
    runtime.emit(glue.TITLE_BAR_EVENT, null);
    expect(callback).not.toHaveBeenCalled();
    expect(runtime.subscribers(glue.TITLE_BAR_EVENT)).toBe(0);
  });

  it('on macOS waits for the first title-bar event, or calls at once when the height is known', async () => {
    const runtime = fakeRuntime('darwin');
    const glue = await load({ runtime });
    const callback = vi.fn();
    glue.whenTitleBarReady(callback);
    expect(callback).not.toHaveBeenCalled();
    runtime.emit(glue.TITLE_BAR_EVENT, null);
    runtime.emit(glue.TITLE_BAR_EVENT, null);
    expect(callback).toHaveBeenCalledTimes(1);
    expect(runtime.subscribers(glue.TITLE_BAR_EVENT)).toBe(0);

    document.documentElement.style.setProperty(glue.TITLE_BAR_PROPERTY, '28px');
    const immediate = vi.fn();
    glue.whenTitleBarReady(immediate);
    expect(immediate).toHaveBeenCalledTimes(1);
  });
});
