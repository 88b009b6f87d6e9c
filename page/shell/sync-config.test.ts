// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { convertLegacyNoteId } from '../store/note-id';
import { StoredPins } from './pins';
import { DEFAULT_SYNC_ORIGIN, LEGACY_SYNC_ORIGIN, noteScope, preferenceScope, readSyncConfig, SYNC_CONFIG_KEY } from './sync-config';

beforeEach(() => localStorage.clear());

const config = (serverUrl: string, email = '') => ({ serverUrl, vaultKey: 'vk', token: 't', email });

describe('sync configuration and scopes', () => {
  it.each([
    // stored server, in the desktop shell, note scope
    [DEFAULT_SYNC_ORIGIN, false, `:["${DEFAULT_SYNC_ORIGIN}","vk"]`],
    [DEFAULT_SYNC_ORIGIN, true, `:["${LEGACY_SYNC_ORIGIN}","vk"]`],
    [LEGACY_SYNC_ORIGIN + '//', true, `:["${LEGACY_SYNC_ORIGIN}","vk"]`],
    [LEGACY_SYNC_ORIGIN, false, `:["${DEFAULT_SYNC_ORIGIN}","vk"]`],
    ['https://self.example/', true, ':["https://self.example","vk"]'],
  ])('%s (shell %s) keeps notes under %s', (serverUrl, shell, scope) => {
    localStorage.setItem(SYNC_CONFIG_KEY, JSON.stringify(config(serverUrl)));
    const read = readSyncConfig(localStorage);
    expect(noteScope(read, shell)).toBe(scope);
  });

  it('writes a normalised origin back and keeps the other members', () => {
    localStorage.setItem(SYNC_CONFIG_KEY, JSON.stringify({ ...config(LEGACY_SYNC_ORIGIN + '/'), extra: 1 }));
    readSyncConfig(localStorage);
    expect(JSON.parse(localStorage.getItem(SYNC_CONFIG_KEY)!)).toEqual({ ...config(DEFAULT_SYNC_ORIGIN), extra: 1 });
  });

  it('counts a configuration only with server, vault key and token, and fails on an unreadable one', () => {
    expect(readSyncConfig(localStorage)).toBeNull();
    localStorage.setItem(SYNC_CONFIG_KEY, JSON.stringify({ serverUrl: DEFAULT_SYNC_ORIGIN, vaultKey: 'vk', token: '' }));
    expect(readSyncConfig(localStorage)).toBeNull();
    expect(noteScope(null, true)).toBe('');
    localStorage.setItem(SYNC_CONFIG_KEY, '[1');
    expect(() => readSyncConfig(localStorage)).toThrow();
  });

  it('keys preferences by the lower-cased email, or the vault key without one', () => {
    expect(preferenceScope(config(DEFAULT_SYNC_ORIGIN, 'Ana@Example.org'), false)).toBe(`:["${DEFAULT_SYNC_ORIGIN}","ana@example.org"]`);
    expect(preferenceScope(config(DEFAULT_SYNC_ORIGIN), false)).toBe(`:["${DEFAULT_SYNC_ORIGIN}","vk"]`);
  });
});

describe('stored pins', () => {
  it('reads a list or an account object, converts legacy ids, and keeps the other members when storing', () => {
    localStorage.setItem('zelvaquip:pins:', JSON.stringify(['note-1700000000000-a', 5]));
    const local = new StoredPins(localStorage, '', '', '', () => undefined);
    expect(local.has(convertLegacyNoteId('', 'note-1700000000000-a'))).toBe(true);
    expect(local.has('note-1700000000000-a')).toBe(false);
    let changes = 0;
    localStorage.setItem('zelvaquip:pins::s:p', JSON.stringify({ ids: ['0190a000-0000-7000-8000-000000000001'], pending: { x: true } }));
    const account = new StoredPins(localStorage, ':s', ':p', 'vk', () => changes++);
    expect(account.has('0190a000-0000-7000-8000-000000000001')).toBe(true);
    account.toggle('0190a000-0000-7000-8000-000000000002');
    expect(changes).toBe(1);
    expect(JSON.parse(localStorage.getItem('zelvaquip:pins::s:p')!)).toEqual({
      ids: ['0190a000-0000-7000-8000-000000000001', '0190a000-0000-7000-8000-000000000002'],
      pending: { x: true },
    });
  });
});
