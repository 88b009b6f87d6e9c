import { utimesSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, noteId, pushNote, register, removeDataDir, startServer, type TestServer } from './harness';

// Preferences and pins through the preferences call, and images per vault.

let server: TestServer;
beforeAll(async () => {
  server = await startServer();
});
afterAll(async () => {
  await server.stop();
  removeDataDir(server.dataDir);
});

describe('preferences', () => {
  it('keeps only allowed keys and values, merges key by key and lets seeds fill only missing keys', async () => {
    const a = await register(server);
    const steps: [string, Record<string, unknown>, number, Record<string, string>][] = [
      ['first values', { theme: 'dark', font: 'jakarta', seed: false }, 1, { theme: 'dark', font: 'lexend' }],
      ['invalid values and unknown keys dropped', { theme: 'neon', colour: 'red', vim: true, seed: false }, 1, { theme: 'dark', font: 'lexend' }],
      ['one key keeps the others', { viewMode: 'split', seed: false }, 2, { theme: 'dark', font: 'lexend', viewMode: 'split' }],
      ['a seed does not overwrite', { theme: 'light', tags: '0', seed: true }, 3, { theme: 'dark', font: 'lexend', viewMode: 'split', tags: '0' }],
      ['a display name is trimmed', { displayName: '  Grace Hopper ', seed: false }, 4, { theme: 'dark', font: 'lexend', viewMode: 'split', tags: '0', displayName: 'Grace Hopper' }],
      ['a display name with a line break is refused', { displayName: 'two\nlines', seed: false }, 4, { theme: 'dark', font: 'lexend', viewMode: 'split', tags: '0', displayName: 'Grace Hopper' }],
      ['a name of 49 characters is refused', { displayName: 'x'.repeat(49), seed: false }, 4, { theme: 'dark', font: 'lexend', viewMode: 'split', tags: '0', displayName: 'Grace Hopper' }],
    ];
    for (const [name, body, revision, values] of steps) {
      const res = await call(server, a, 'POST', '/api/preferences', body);
      expect(res.status, name).toBe(200);
      expect(res.body, name).toEqual({ revision, values, pins: {} });
    }
    const pulled = await call(server, a, 'GET', '/api/v2/sync?since=0');
    expect(pulled.body.preferences).toMatchObject({ revision: 4, values: { theme: 'dark' } });
  });

  it('keeps pins per note id, an unpinned id as false, and seeds only ids the server lacks', async () => {
    const a = await register(server);
    const fresh = await call(server, a, 'GET', '/api/v2/sync?since=0');
    expect(fresh.body.preferences).toBeUndefined();
    const [x, y] = [noteId(), noteId()];
    let res = await call(server, a, 'POST', '/api/preferences', { pins: [{ id: x, pinned: true }, { id: 'bad', pinned: true }], seed: false });
    expect(res.body.pins).toEqual({ [x]: true });
    res = await call(server, a, 'POST', '/api/preferences', { pins: [{ id: x, pinned: false }], seed: false });
    expect(res.body.pins).toEqual({ [x]: false });
    res = await call(server, a, 'POST', '/api/preferences', { pins: [{ id: x, pinned: true }, { id: y, pinned: true }], seed: true });
    expect(res.body.pins).toEqual({ [x]: false, [y]: true });
    const revision = res.body.revision;
    res = await call(server, a, 'POST', '/api/preferences', { pins: [{ id: y, pinned: true }], seed: false });
    expect(res.body.revision).toBe(revision);
    const many = Array.from({ length: 501 }, () => ({ id: noteId(), pinned: true }));
    expect((await call(server, a, 'POST', '/api/preferences', { pins: many, seed: false })).status).toBe(400);
    expect((await call(server, a, 'POST', '/api/preferences', { pins: many.slice(0, 500), seed: true })).status).toBe(200);
  });
});

describe('assets', () => {
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);

  it('stores images per vault and serves them as images that cannot run script', async () => {
    const [a, b] = [await register(server), await register(server)];
    const table: [string, string, string | null][] = [
      ['0123456789abcdef.png', 'image/png', null],
      ['lq2x9k3a-ab12cd34.jpg', 'image/jpeg', null],
      ['fedcba9876543210.svg', 'image/svg+xml', null],
      ['fedcba9876543210.html', 'application/octet-stream', 'attachment'],
    ];
    for (const [name, type, disposition] of table) {
      const put = await call(server, a, 'PUT', `/api/assets/${name}`, png, { 'Content-Type': 'image/png' });
      expect(put.status, name).toBe(200);
      const res = await fetch(`${server.url}/api/assets/${name}`, {
        headers: { Authorization: `Bearer ${a.token}`, 'X-Zelvaquip-Vault': a.vaultId },
      });
      expect(res.status, name).toBe(200);
      expect(new Uint8Array(await res.arrayBuffer())).toEqual(png);
      expect(res.headers.get('content-type'), name).toBe(type);
      expect(res.headers.get('x-content-type-options')).toBe('nosniff');
      expect(res.headers.get('content-security-policy')).toMatch(/default-src 'none'.*sandbox/);
      expect(res.headers.get('content-disposition')).toBe(disposition);
      expect((await call(server, b, 'GET', `/api/assets/${name}`)).status, `${name} from another vault`).toBe(404);
    }
  });

  it('prunes only old images that no live note or history entry references', async () => {
    const a = await register(server);
    const names = {
      live: '1111111111111111.png',
      history: '2222222222222222.png',
      orphan: '3333333333333333.png',
      fresh: '4444444444444444.png',
    };
    for (const name of Object.values(names)) {
      expect((await call(server, a, 'PUT', `/api/assets/${name}`, png)).status).toBe(200);
    }
    const dayAgo = new Date(Date.now() - 25 * 3600_000);
    for (const name of [names.live, names.history, names.orphan]) {
      utimesSync(join(server.dataDir, 'assets', a.vaultId, name), dayAgo, dayAgo);
    }
    const id = noteId();
    await pushNote(server, a, id, 0, `old ![](assets/${names.history})`);
    await pushNote(server, a, id, 1, `new ![pic](assets/${names.live})`);
    const res = await call(server, a, 'POST', '/api/assets/prune');
    expect(res.status).toBe(200);
    expect(res.body).toEqual({ pruned: 1 });
    const status = async (name: string) => (await call(server, a, 'GET', `/api/assets/${name}`)).status;
    expect(await status(names.orphan)).toBe(404);
    for (const kept of [names.live, names.history, names.fresh]) expect(await status(kept), kept).toBe(200);
  });
});
