import { describe, expect, it } from 'vitest';
import type { NoteStore } from '../store/note-store';
import type { TextOperation } from '../sync/operation';
import { SyncLink, type ShellSyncCallbacks, type ShellSyncClient, type SyncLinkHost } from './sync-port';

const client: ShellSyncClient = {
  start: () => undefined,
  stop: () => undefined,
  syncNow: async () => undefined,
  isLive: () => false,
  hasSyncedNote: () => false,
  confirmedRevision: () => undefined,
  editorSaved: async () => undefined,
  deleteNote: async () => undefined,
  history: async () => [],
};

function setup() {
  const shown: string[] = [];
  const changed: string[][] = [];
  let text = 'abc';
  let dirty = false;
  const applied: TextOperation[] = [];
  const session = { activeId: 'a', folderMode: false, outsideChanges: async (ids: string[]) => void changed.push(ids) };
  const host: SyncLinkHost = {
    session: () => session,
    dirty: () => dirty,
    editor: () => ({ getText: () => text, applyRemoteOp: (op) => void applied.push(op) }),
    indicator: {
      showSyncStatus: (status, message) => void shown.push(`${status}:${message ?? ''}`),
      showConnecting: () => void shown.push('connecting'),
      showSyncUnavailable: () => void shown.push('unavailable'),
    },
    preferences: () => undefined,
  };
  const link = new SyncLink(host);
  return { link, shown, changed, applied, session, setText: (t: string) => (text = t), setDirty: (d: boolean) => (dirty = d) };
}

describe('the sync link', () => {
  it('says sync is unavailable without a client factory and then does nothing', () => {
    const s = setup();
    s.link.start(undefined, {} as NoteStore, { serverUrl: 'x', storageOrigin: 'x', vaultKey: 'v', token: 't', pollIntervalMs: 12000 });
    expect(s.shown).toEqual(['unavailable']);
    expect(s.link.client).toBeNull();
    expect(() => s.link.syncNow()).not.toThrow();
  });

  it('hands the client callbacks that work unbound, answered from the current session', () => {
    const s = setup();
    let callbacks!: ShellSyncCallbacks;
    s.link.start(
      (_store, _options, given) => {
        callbacks = given;
        return client;
      },
      {} as NoteStore,
      { serverUrl: 'x', storageOrigin: 'x', vaultKey: 'v', token: 't', pollIntervalMs: 12000 },
    );
    const { isDirty, editorText, onRemoteOp, onRemoteChanges, onStatusChange } = callbacks;
    expect(s.shown).toEqual(['connecting']);
    onStatusChange('error', 'Sync failed');
    expect(s.shown.at(-1)).toBe('error:Sync failed');
    expect([isDirty('a'), editorText('a'), editorText('b')]).toEqual([false, 'abc', undefined]);
    s.setDirty(true);
    expect([isDirty('a'), isDirty('b')]).toEqual([true, false]);
    expect(onRemoteOp('a', [3, 'x'], 'abc')).toBe(true);
    expect(onRemoteOp('a', [3, 'x'], 'other')).toBe(false);
    expect(onRemoteOp('b', [3, 'x'], 'abc')).toBe(false);
    expect(s.applied).toEqual([[3, 'x']]);
    onRemoteChanges(['a']);
    expect(s.changed).toEqual([['a']]);
  });
});
