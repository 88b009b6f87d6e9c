import Database from 'better-sqlite3';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, createInvite, noteId, pushNote, register, removeDataDir, startServer, type Account, type TestServer } from './harness';

// Input of every wrong kind is refused with a 4xx, stores nothing and leaves
// the server serving everyone else.

let server: TestServer;
let a: Account;
beforeAll(async () => {
  server = await startServer();
  a = await register(server);
});
afterAll(async () => {
  await server.stop();
  removeDataDir(server.dataDir);
});

const push = (over: Record<string, unknown>) => ({
  id: noteId(),
  baseRev: 0,
  title: 't',
  content: 'c',
  updatedAt: 1,
  deletedAt: null,
  explicitDelete: false,
  ...over,
});

describe('bad input', () => {
  it('refuses malformed and misshapen requests with 4xx and stores nothing', async () => {
    const big = 'x'.repeat(17 * 1024 * 1024);
    const cases: [string, string, string, unknown, number][] = [
      ['malformed JSON', 'POST', '/api/v2/notes', '{"id":', 400],
      ['a list instead of an object', 'POST', '/api/v2/notes', [], 400],
      ['a missing id', 'POST', '/api/v2/notes', push({ id: undefined }), 400],
      ['an upper-case id', 'POST', '/api/v2/notes', push({ id: noteId().toUpperCase() }), 400],
      ['an id with path characters', 'POST', '/api/v2/notes', push({ id: '../../etc/passwd' }), 400],
      ['a UUIDv4 id', 'POST', '/api/v2/notes', push({ id: '1b4e28ba-2fa1-41d2-883f-0016d3cca427' }), 400],
      ['a string baseRev', 'POST', '/api/v2/notes', push({ baseRev: '0' }), 400],
      ['a negative baseRev', 'POST', '/api/v2/notes', push({ baseRev: -1 }), 400],
      ['a fractional baseRev', 'POST', '/api/v2/notes', push({ baseRev: 0.5 }), 400],
      ['numeric content', 'POST', '/api/v2/notes', push({ content: 5 }), 400],
      ['a lone surrogate in content', 'POST', '/api/v2/notes', push({ content: 'a\ud800b' }), 400],
      ['a deletion with content', 'POST', '/api/v2/notes', push({ explicitDelete: true, content: 'x' }), 400],
      ['a string explicitDelete', 'POST', '/api/v2/notes', push({ explicitDelete: 'yes' }), 400],
      ['a huge body', 'POST', '/api/v2/notes', push({ content: big }), 413],
      ['a non-numeric since', 'GET', '/api/v2/sync?since=abc', undefined, 400],
      ['a negative since', 'GET', '/api/v2/sync?since=-1', undefined, 400],
      ['pins that are not a list', 'POST', '/api/preferences', { pins: 'x', seed: false }, 400],
      ['a string seed', 'POST', '/api/preferences', { theme: 'dark', seed: 'yes' }, 400],
      ['preferences as a list', 'POST', '/api/preferences', [], 400],
      ['an unknown path', 'GET', '/api/v2/nothing', undefined, 404],
      ['a wrong method', 'DELETE', '/api/v2/notes', undefined, 405],
    ];
    for (const [name, method, path, body, status] of cases) {
      const res = await call(server, a, method, path, body);
      expect(res.status, name).toBe(status);
      expect(res.body, name).toEqual({ error: expect.any(String) });
    }
    const pulled = await call(server, a, 'GET', '/api/v2/sync?since=0');
    expect(pulled.body).toEqual({ seq: 0, notes: [] });
  });

  it('refuses bad sign-in bodies without a token', async () => {
    const cases: [string, string, unknown, number][] = [
      ['malformed JSON', 'register', '{', 400],
      ['a numeric email', 'register', { email: 5, password: 'secret1', inviteCode: 'x' }, 400],
      ['a short password', 'register', { email: 'p@example.test', password: '123', inviteCode: 'x' }, 400],
      ['no invite code', 'register', { email: 'p@example.test', password: 'secret1' }, 400],
      ['an unknown invite code', 'register', { email: 'p@example.test', password: 'secret1', inviteCode: 'nope' }, 400],
      ['a list', 'login', [], 400],
      ['a numeric password', 'login', { email: a.email, password: 12345678 }, 401],
    ];
    for (const [name, kind, body, status] of cases) {
      const res = await call(server, null, 'POST', `/api/auth/${kind}`, body);
      expect(res.status, name).toBe(status);
      expect(res.body, name).toEqual({ error: expect.any(String) });
    }
    // An unused invite still works after all that.
    const inviteCode = await createInvite(server.dataDir);
    const ok = await call(server, null, 'POST', '/api/auth/register', { email: 'p@example.test', password: 'secret1', inviteCode });
    expect(ok.status).toBe(200);
  });

  it('refuses asset names that are not one well-formed segment, and oversized or empty images', async () => {
    const names = [
      '..%2F..%2Fetc%2Fpasswd',
      '%2e%2e',
      '0123456789abcdef',
      '0123456789ABCDEF.png',
      '0123456789abcdef.PNG',
      '0123456789abcdef.toolong',
      'sub%2F0123456789abcdef.png',
      '0123456789abcdef.png%00.html',
      '0123456789abcde.png',
      'abc-123456789.png',
      '%',
    ];
    for (const name of names) {
      const res = await call(server, a, 'PUT', `/api/assets/${name}`, new Uint8Array([1, 2, 3]));
      // 400 from the name check, or 404 when the URL's own dot segments
      // already led elsewhere; never stored.
      expect([400, 404], name).toContain(res.status);
    }
    expect(existsSync(join(server.dataDir, 'assets'))).toBe(false);
    const huge = await call(server, a, 'PUT', '/api/assets/0123456789abcdef.png', new Uint8Array(21 * 1024 * 1024));
    expect(huge.status).toBe(413);
    expect((await call(server, a, 'PUT', '/api/assets/0123456789abcdef.png', new Uint8Array(0))).status).toBe(400);
    expect((await call(server, a, 'GET', '/api/assets/0123456789abcdef.png')).status).toBe(404);
  });

  it('refuses expired and revoked tokens', async () => {
    const expired = await register(server);
    const revoked = await register(server);
    const db = new Database(join(server.dataDir, 'zelvaquip-server.sqlite'));
    try {
      const hash = (await import('node:crypto')).createHash('sha256').update(expired.token).digest('hex');
      expect(db.prepare('UPDATE tokens SET expires_at = ? WHERE hash = ?').run(Date.now() - 1, hash).changes).toBe(1);
    } finally {
      db.close();
    }
    expect((await call(server, revoked, 'POST', '/api/auth/logout')).status).toBe(200);
    for (const account of [expired, revoked]) {
      expect((await call(server, account, 'GET', '/api/v2/sync?since=0')).status).toBe(401);
      expect((await call(server, account, 'POST', '/api/v2/auth/ws-ticket')).status).toBe(401);
    }
  });

  it('keeps serving after all of it', async () => {
    expect((await fetch(`${server.url}/healthz`)).status).toBe(200);
    expect((await pushNote(server, a, noteId(), 0, 'fine')).status).toBe(200);
    expect(server.proc.exitCode).toBeNull();
  });
});
