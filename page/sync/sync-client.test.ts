import 'fake-indexeddb/auto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mergeThreeWay } from './merge';
import { device, lastStatus, newId, register, startServer, type Device, type TestServer } from './test-device';
import { FULL_PASS_EVERY } from './sync-client';
import type { Fetch } from './sync-http';

// Every test talks to the real sync server, started once for this file, each
// with an account of its own.
let server: TestServer;
beforeAll(async () => {
  server = await startServer();
});
afterAll(async () => {
  await server?.stop();
});

async function pair(): Promise<[Device, Device]> {
  const account = await register(server);
  return [device(server, account), device(server, account)];
}

const lines = (n: number, tag = 'line') => Array.from({ length: n }, (_, i) => `${tag} ${i}`).join('\n');

describe('SyncClient between two devices', () => {
  it('carries notes, edits and deletions, and confirms what it took in', async () => {
    const [a, b] = await pair();
    const id = newId();
    await a.write(id, '# Shopping\n- milk');
    await a.client.syncNow();
    await b.client.syncNow();
    expect(await b.text(id)).toBe('# Shopping\n- milk');
    expect((await b.store.readNote(id))?.confirmedRev).toBe(1);
    expect(b.changes.flat()).toContain(id);
    expect(lastStatus(b)).toBe('synced');

    await b.write(id, '# Shopping\n- milk\n- bread');
    await b.client.syncNow();
    await a.client.syncNow();
    expect(await a.text(id)).toBe('# Shopping\n- milk\n- bread');

    await a.client.deleteNote(id);
    await a.client.syncNow();
    await b.client.syncNow();
    expect(await b.text(id)).toBeNull();
    expect(b.client.hasSyncedNote(id)).toBe(false);
  });

  it('merges edits made apart and keeps one conflict copy for a clash, losing no text', async () => {
    const [a, b] = await pair();
    const apart = newId();
    const clash = newId();
    await a.write(apart, lines(10));
    await a.write(clash, 'title\nshared line');
    await a.client.syncNow();
    await b.client.syncNow();

    // Far-apart edits that also change the line count.
    await a.write(apart, ['top', lines(10)].join('\n'));
    await b.write(apart, [lines(10), 'bottom'].join('\n'));
    await a.write(clash, 'title\nfrom a');
    await b.write(clash, 'title\nfrom b');
    await a.client.syncNow();
    await b.client.syncNow();
    await a.client.syncNow();

    const expected = ['top', lines(10), 'bottom'].join('\n');
    expect(await a.text(apart)).toBe(expected);
    expect(await b.text(apart)).toBe(expected);
    const texts = await b.texts();
    expect(texts.filter((t) => t === 'title\nfrom a' || t === 'title\nfrom b').sort()).toEqual(['title\nfrom a', 'title\nfrom b']);
    expect(await b.text(clash)).toBe('title\nfrom a');
    expect(texts).toHaveLength(3);
  });

  it('leaves a note being typed alone, keeps the status "syncing" and does not move past it', async () => {
    const [a, b] = await pair();
    const id = newId();
    await a.write(id, 'one');
    await a.client.syncNow();
    await b.client.syncNow();
    await a.write(id, 'two');
    await a.client.syncNow();
    b.dirty.add(id);
    await b.client.syncNow();
    expect(await b.text(id)).toBe('one');
    expect(lastStatus(b)).toBe('syncing');
    b.dirty.clear();
    await b.client.syncNow();
    expect(await b.text(id)).toBe('two');
    expect(lastStatus(b)).toBe('synced');
  });

  it('makes at most one conflict copy for a remote deletion deferred by local edits', async () => {
    const [a, b] = await pair();
    const id = newId();
    await a.write(id, 'note');
    await a.client.syncNow();
    await b.client.syncNow();
    await a.client.deleteNote(id);
    await a.client.syncNow();

    await b.write(id, 'note, edited');
    b.dirty.add(id); // still typing while the pass runs
    await b.client.syncNow();
    await b.client.syncNow();
    await b.write(id, 'note, edited more');
    b.dirty.clear();
    await b.client.syncNow();

    expect(await b.text(id)).toBeNull();
    expect(await b.texts()).toEqual(['note, edited more']);
    await a.client.syncNow();
    expect(await a.texts()).toEqual(['note, edited more']);
  });

  it('brings a locally deleted note back when the server moved on meanwhile, and never sends a note deleted before it was pushed', async () => {
    const [a, b] = await pair();
    const id = newId();
    const never = newId();
    await a.write(id, 'v1');
    await a.client.syncNow();
    await b.client.syncNow();
    await b.write(id, 'v2');
    await b.client.syncNow();
    await a.client.deleteNote(id);
    await a.write(never, 'draft');
    await a.client.deleteNote(never);
    await a.client.syncNow();
    expect(await a.text(id)).toBe('v2');
    await b.client.syncNow();
    expect(await b.texts()).toEqual(['v2']);
  });
});

describe('a first pull in batches', () => {
  it('leaves the store, the state and the reports as the one-by-one path does', async () => {
    // The same history in two accounts, pulled by a device with and one without batched store calls.
    const batchedWrites: number[] = [];
    const outcome = async (batched: boolean) => {
      const account = await register(server);
      const a = device(server, account);
      const [fresh, clashing, editing, gone] = [newId(), newId(), newId(), newId()];
      for (const [id, text] of [[fresh, '# Fresh\nfrom a'], [clashing, 'from a'], [editing, 'edited on a'], [gone, 'gone soon']]) await a.write(id, text);
      await a.client.syncNow();
      await a.client.deleteNote(gone);
      await a.client.syncNow();

      const b = device(server, account);
      const write = b.store.writeNotes.bind(b.store);
      if (batched) b.store.writeNotes = async (writes, keepLive) => {
        const stored = await write(writes, keepLive);
        const written = stored.filter(Boolean).length;
        if (written) batchedWrites.push(written);
        return stored;
      };
      else Object.assign(b.store, { readNotes: undefined, writeNotes: undefined });
      await b.store.writeNote(clashing, 'written on b');
      await b.store.writeNote(editing, 'typing on b');
      b.dirty.add(editing);
      await b.client.syncNow();
      const firstPass = {
        texts: await b.texts(),
        confirmed: (await b.store.readNote(fresh))?.confirmedRev,
        changed: b.changes.flat().filter((id) => id === fresh || id === gone).map((id) => (id === fresh ? 'fresh' : 'gone')),
        status: lastStatus(b),
      };
      b.dirty.delete(editing);
      await b.client.syncNow();
      return { firstPass, after: await b.texts(), synced: [fresh, clashing, editing].map((id) => b.client.hasSyncedNote(id)) };
    };
    const batched = await outcome(true);
    expect(batched).toEqual(await outcome(false));
    expect(batched.firstPass.texts).toContain('# Fresh\nfrom a');
    expect(batched.firstPass.confirmed).toBe(1);
    expect(batchedWrites).toEqual([1]);
  });
});

describe('SyncClient against what the server sends', () => {
  /** A fetch that changes pull answers on the way. */
  function tampering(change: (body: { seq: number; notes: unknown[] }) => void): Fetch {
    return async (input, init) => {
      const response = await fetch(input, init);
      if (!input.includes('/api/v2/sync?since=')) return response;
      const body = (await response.json()) as { seq: number; notes: unknown[] };
      change(body);
      return new Response(JSON.stringify(body), { status: response.status, headers: { 'Content-Type': 'application/json' } });
    };
  }

  it('skips and logs malformed notes, applies the rest and moves on', async () => {
    const account = await register(server);
    const writer = device(server, account);
    const good = newId();
    await writer.write(good, 'good');
    await writer.client.syncNow();
    const bad: unknown[] = [
      { id: 'not-an-id', rev: 1, content: 'x', deletedAt: null },
      { id: newId().toUpperCase(), rev: 1, content: 'x', deletedAt: null },
      { id: newId(), rev: 0, content: 'x', deletedAt: null },
      { id: newId(), rev: 1.5, content: 'x', deletedAt: null },
      { id: newId(), rev: -3, content: 'x', deletedAt: null },
      { id: newId(), rev: 2, content: 42, deletedAt: null },
      { id: newId(), rev: 2, content: 'x', deletedAt: 'yesterday' },
      null,
      'note',
    ];
    const reader = device(server, account, { fetch: tampering((body) => body.notes.unshift(...bad)) });
    await reader.client.syncNow();
    expect(lastStatus(reader)).toBe('synced');
    expect(await reader.texts()).toEqual(['good']);
    expect(reader.logs.filter((l) => l.includes('malformed'))).toHaveLength(bad.length);
    await reader.client.syncNow();
    expect(lastStatus(reader)).toBe('synced');
  });

  it.each([
    ['a pull answer without notes', (b: { notes?: unknown }) => delete b.notes, 'Sync pull failed (unreadable answer)'],
    ['a negative sequence number', (b: { seq: number }) => (b.seq = -1), 'Sync pull failed (unreadable answer)'],
  ])('fails the pass on %s', async (_name, change, message) => {
    const account = await register(server);
    const d = device(server, account, { fetch: tampering(change as (b: { seq: number; notes: unknown[] }) => void) });
    await d.client.syncNow();
    expect(lastStatus(d)).toBe('error: ' + message);
  });

  it('counts a push answered 201 as a failure', async () => {
    const account = await register(server);
    const d = device(server, account, {
      fetch: async (input, init) => {
        const response = await fetch(input, init);
        return input.endsWith('/api/v2/notes') ? new Response(await response.text(), { status: 201 }) : response;
      },
    });
    await d.write(newId(), 'x');
    await d.client.syncNow();
    expect(lastStatus(d)).toBe('error: Sync push failed (201)');
  });

  it('says so while the server answers 500, loses nothing and resumes', async () => {
    const account = await register(server);
    let failing = 3;
    const d = device(server, account, { fetch: (input, init) => (failing-- > 0 ? Promise.resolve(new Response('', { status: 500 })) : fetch(input, init)) });
    const id = newId();
    await d.write(id, 'waits for the server');
    await d.client.syncNow();
    expect(lastStatus(d)).toBe('error: Sync pull failed (500)');
    await d.client.syncNow();
    await d.client.syncNow();
    await d.client.syncNow();
    expect(lastStatus(d)).toBe('synced');
    const other = device(server, account);
    await other.client.syncNow();
    expect(await other.texts()).toEqual(['waits for the server']);
  });

  it('pushes a conflict copy with the next pass when its own push failed', async () => {
    const account = await register(server);
    const id = newId();
    let refuseCopy = false;
    const a = device(server, account);
    const b = device(server, account, {
      fetch: async (input, init) => {
        const body = typeof init?.body === 'string' ? (JSON.parse(init.body) as { id?: string }) : null;
        if (refuseCopy && input.endsWith('/api/v2/notes') && body?.id !== id) {
          refuseCopy = false;
          return new Response('', { status: 503 });
        }
        return fetch(input, init);
      },
    });
    await a.write(id, 'title\nshared line');
    await a.client.syncNow();
    await b.client.syncNow();
    await a.write(id, 'title\nfrom a');
    await a.client.syncNow();
    await b.write(id, 'title\nfrom b');
    refuseCopy = true;
    await b.client.syncNow();
    expect(lastStatus(b)).toBe('error: Sync push failed (503)');
    await b.client.syncNow();
    await a.client.syncNow();
    expect(await a.texts()).toEqual(['title\nfrom a', 'title\nfrom b']);
  });

  it('reports an unreachable server and resumes once it is back', async () => {
    const local = await startServer();
    try {
      const account = await register(local);
      const d = device(local, account);
      const id = newId();
      await d.write(id, 'kept');
      await local.stop();
      await d.client.syncNow();
      expect(lastStatus(d)).toMatch(/^error: /);
      const again = await startServer(local.dataDir, { ZQ_SERVER_LISTEN: `127.0.0.1:${local.port}` });
      try {
        await d.client.syncNow();
        expect(lastStatus(d)).toBe('synced');
        const other = device(again, account);
        await other.client.syncNow();
        expect(await other.text(id)).toBe('kept');
      } finally {
        await again.stop();
      }
    } finally {
      await local.stop();
    }
  });
});

describe('SyncClient state', () => {
  /** Counts the store's calls the client makes. */
  function counting(d: Device): { reads: number; stateWrites: string[] } {
    const counts = { reads: 0, stateWrites: [] as string[] };
    const read = d.store.readNote.bind(d.store);
    const write = d.store.writeSyncState.bind(d.store);
    d.store.readNote = (id) => {
      counts.reads++;
      return read(id);
    };
    d.store.writeSyncState = (key, value) => {
      counts.stateWrites.push(key);
      return write(key, value);
    };
    return counts;
  }

  it('reads no note and writes nothing in a pass with nothing to do; one changed note costs its own entry', async () => {
    const [a] = await pair();
    const ids = Array.from({ length: 30 }, () => newId());
    for (const id of ids) await a.write(id, 'text of ' + id);
    await a.client.syncNow();
    await a.client.syncNow(); // takes in its own pushes' sequence numbers
    const counts = counting(a);
    await a.client.syncNow();
    expect(counts).toEqual({ reads: 0, stateWrites: [] });

    await a.write(ids[7], 'changed');
    await a.client.syncNow();
    expect(counts.reads).toBe(1);
    const perNote = counts.stateWrites.filter((k) => k.includes(':b:'));
    expect(perNote).toEqual([expect.stringContaining(ids[7])]);
    expect(counts.stateWrites.length).toBeLessThanOrEqual(3);
  });

  it('pushes a note written behind its back (a crashed page) by the next full pass', async () => {
    const [a, b] = await pair();
    await a.client.syncNow();
    const id = newId();
    await a.store.writeNote(id, 'from another tab');
    let passes = 0;
    while (!a.client.hasSyncedNote(id) && passes < FULL_PASS_EVERY + 1) {
      await a.client.syncNow();
      passes++;
    }
    expect(passes).toBeLessThanOrEqual(FULL_PASS_EVERY);
    await b.client.syncNow();
    expect(await b.texts()).toEqual(['from another tab']);
  });

  it('continues from the stored state after a reload without pushing again', async () => {
    const [a, b] = await pair();
    const id = newId();
    await a.write(id, 'one');
    await a.client.syncNow();
    const reloaded = a.reload();
    const counts = counting(reloaded);
    await reloaded.client.syncNow();
    expect(counts.reads).toBe(0);
    await b.write(newId(), 'other');
    await b.client.syncNow();
    await reloaded.client.syncNow();
    expect(await reloaded.texts()).toEqual(['one', 'other']);
  });

  it.each([
    ['not JSON', '{"lastSeq": 4, "no'],
    ['no sequence number', '{"notes": {}}'],
    ['a malformed entry', '{"lastSeq": 9, "notes": {"x": {"serverRev": "one"}}}'],
  ])('sets a damaged state (%s) aside, reports it once and rebuilds it from the server', async (_name, damaged) => {
    const [a] = await pair();
    const id = newId();
    await a.write(id, 'confirmed text');
    await a.client.syncNow();
    const key = `zelvaquip:syncState:v2:${server.url}:${a.client['server'].vaultKey}`;
    await a.store.writeSyncState(key, damaged);
    const reloaded = a.reload();
    await reloaded.client.syncNow();
    expect(reloaded.statuses.at(-1)?.[0]).toBe('synced');
    expect(reloaded.statuses.at(-1)?.[1]).toMatch(/set aside/);
    expect(reloaded.logs.filter((l) => l.includes('set aside'))).toHaveLength(1);
    expect(await a.store.readSyncState(key + ':damaged')).toBe(damaged);
    // The store's confirmation rebuilt the entry: no conflict copy, nothing lost.
    expect(await reloaded.texts()).toEqual(['confirmed text']);
    expect(reloaded.client.hasSyncedNote(id)).toBe(true);
    await reloaded.client.syncNow();
    expect(reloaded.statuses.at(-1)).toEqual(['synced', undefined]);
  });

  it('takes over a whole state an older page left in localStorage', async () => {
    const [a] = await pair();
    const id = newId();
    await a.write(id, 'base');
    await a.client.syncNow();
    const vaultKey = a.client['server'].vaultKey;
    const key = `zelvaquip:syncState:v2:${server.url}:${vaultKey}`;
    const storage = new Map<string, string>();
    const local = {
      getItem: (k: string) => storage.get(k) ?? null,
      setItem: (k: string, v: string) => void storage.set(k, v),
      removeItem: (k: string) => void storage.delete(k),
    } as Storage;
    // A fresh store whose only memory of the server is the old whole-state value.
    const fresh = device(server, { email: '', password: '', token: a.client['server'].token!, vaultId: vaultKey }, { localStorage: local });
    await fresh.store.writeNote(id, 'base');
    storage.set(key, JSON.stringify({ lastSeq: 1, notes: { [id]: { serverRev: 1, baseContent: 'base' } }, pendingAssets: [] }));
    await fresh.client.syncNow();
    expect(lastStatus(fresh)).toBe('synced');
    expect(storage.has(key)).toBe(false);
    expect(fresh.client.hasSyncedNote(id)).toBe(true);
    expect(await fresh.texts()).toEqual(['base']);
  });
});

describe('SyncClient images', () => {
  const png = (text: string) => new Blob([text], { type: 'image/png' });

  it('uploads an image before its note and fetches it on the other device under the same path', async () => {
    const [a, b] = await pair();
    const path = await a.assets.putAsset(png('pixels'), 'cat.png');
    const id = newId();
    await a.write(id, `# Cat\n![](${path})`);
    await a.client.syncNow();
    await b.client.syncNow();
    const url = await b.assets.resolveAssetUrl(path);
    expect(url).not.toBeNull();
    expect(await (await fetch(url!)).text()).toBe('pixels');
  });

  it('keeps a failed upload pending across a reload and sends it with the next pass', async () => {
    const account = await register(server);
    let refuse = true;
    const a = device(server, account, {
      fetch: (input, init) => (refuse && init?.method === 'PUT' ? Promise.resolve(new Response('', { status: 503 })) : fetch(input, init)),
    });
    const path = await a.assets.putAsset(png('later'), 'later.png');
    await a.write(newId(), `![](${path})`);
    await a.client.syncNow();
    expect(a.client.assetSync.pending.has(path)).toBe(true);
    refuse = false;
    const reloaded = a.reload();
    await reloaded.client.syncNow();
    expect(reloaded.client.assetSync.pending.size).toBe(0);
    const b = device(server, account);
    await b.client.syncNow();
    expect(await b.assets.resolveAssetUrl(path)).not.toBeNull();
  });

  it('cleans only images that nothing references', async () => {
    const [a] = await pair();
    const used = await a.assets.putAsset(png('used'), 'used.png');
    const old = await a.assets.putAsset(png('old'), 'old.png');
    const unused = await a.assets.putAsset(png('unused'), 'unused.png');
    const id = newId();
    await a.write(id, `![](${old})`);
    await a.store.writeNote(id, `![](${used})`, true); // the old text stays in history
    await a.client.syncNow();
    const result = await a.client.pruneOrphanAssets();
    expect(result.localPruned).toBe(1);
    expect((await a.assets.listAssets()).sort()).toEqual([used, old].sort());
    expect(await a.assets.resolveAssetUrl(unused)).toBeNull();
  });
});

describe('mergeThreeWay as the client uses it', () => {
  it('is the merge the two-device test relies on', () => {
    expect(mergeThreeWay(lines(3), ['top', lines(3)].join('\n'), [lines(3), 'bottom'].join('\n'))).toEqual({ merged: ['top', lines(3), 'bottom'].join('\n'), hasConflict: false });
  });
});
