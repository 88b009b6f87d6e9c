import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MemoryStorage } from '../shell/test-support';
import { LOCAL_PREFERENCE_KEYS, PREFERENCES_IMPORTED_KEY } from '../shell/storage-keys';
import { AccountPreferences, cleanDisplayName } from './account-preferences';
import { device, register, startServer, type TestServer } from './test-device';

let server: TestServer;
beforeAll(async () => {
  server = await startServer();
});
afterAll(async () => {
  await server?.stop();
});

describe('AccountPreferences against the server', () => {
  it('seeds the local choices once, and a change on one device reaches the other by its next pull', async () => {
    const account = await register(server);
    const storageA = new MemoryStorage();
    storageA.setItem(LOCAL_PREFERENCE_KEYS.theme, 'dusk');
    storageA.setItem(LOCAL_PREFERENCE_KEYS.font, 'jakarta');
    const a = device(server, account);
    const prefsA = new AccountPreferences(storageA, ':a');
    expect(storageA.getItem(PREFERENCES_IMPORTED_KEY)).toBe('1');
    expect(prefsA.get('theme')).toBe('dusk');
    expect(prefsA.get('font')).toBe('lexend');
    await a.client.syncNow();
    prefsA.receive(a.client, a.preferences.at(-1) ?? { revision: 0, values: {}, pins: {} });
    // The seed has reached the server once a pull shows it.
    await expect.poll(async () => (await a.client.syncNow(), (a.preferences.at(-1) as { values?: { theme?: string } } | undefined)?.values?.theme)).toBe('dusk');

    const b = device(server, account);
    const prefsB = new AccountPreferences(new MemoryStorage(), ':b');
    let changes = 0;
    prefsB.onChange = () => changes++;
    await b.client.syncNow();
    prefsB.receive(b.client, b.preferences.at(-1));
    expect(prefsB.get('theme')).toBe('dusk');
    expect(changes).toBe(1);

    prefsB.set('theme', 'grove');
    prefsB.set('displayName', '  Ada  ');
    await expect
      .poll(async () => {
        await a.client.syncNow();
        prefsA.receive(a.client, a.preferences.at(-1));
        return [prefsA.get('theme'), prefsA.displayName];
      })
      .toEqual(['grove', 'Ada']);
  });

  it('keeps unsent changes across a reload, sends them with the next pull, and ignores older answers', async () => {
    const account = await register(server);
    const storage = new MemoryStorage();
    storage.setItem(PREFERENCES_IMPORTED_KEY, '1');
    const prefs = new AccountPreferences(storage, ':x');
    prefs.set('viewMode', 'split'); // no client yet: stays pending
    const reloaded = new AccountPreferences(storage, ':x');
    expect(reloaded.get('viewMode')).toBe('split');
    const d = device(server, account);
    await d.client.syncNow();
    reloaded.receive(d.client, d.preferences.at(-1) ?? { revision: 0, values: {}, pins: {} });
    await expect.poll(() => storage.getItem('zelvaquip:preferences:v1:x:pending')).toBe('{}');
    reloaded.receive(d.client, { revision: -5, values: { viewMode: 'hybrid' }, pins: {} });
    expect(reloaded.get('viewMode')).toBe('split');
  });
});

describe('display names', () => {
  it.each<[string, string | null]>([
    ['  Ada Lovelace ', 'Ada Lovelace'],
    ['', ''],
    ['x'.repeat(48), 'x'.repeat(48)],
    ['x'.repeat(49), null],
    ['two\nlines', null],
    ['para\u2029graph', null],
    ['😀'.repeat(48), '😀'.repeat(48)],
  ])('%j is stored as %j', (input, stored) => {
    expect(cleanDisplayName(input)).toBe(stored);
  });
});
