import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  call,
  createInvite,
  noteId,
  pushNote,
  register,
  removeDataDir,
  startServer,
  type Account,
  type TestServer,
} from './harness';

// Accounts, tokens and the REST notes protocol against the running server.

let server: TestServer;
beforeAll(async () => {
  server = await startServer();
});
afterAll(async () => {
  await server.stop();
  removeDataDir(server.dataDir);
});

describe('accounts', () => {
  it('registers with a one-time invite and signs in on several devices at once', async () => {
    const inviteCode = await createInvite(server.dataDir);
    const body = { email: ' Ada@Example.test ', password: 'secret-pass', inviteCode };
    const first = await call(server, null, 'POST', '/api/auth/register', body);
    expect(first.status).toBe(200);
    expect(first.body).toEqual({ token: expect.any(String), vaultId: expect.any(String) });

    const reused = await call(server, null, 'POST', '/api/auth/register', { ...body, email: 'other@example.test' });
    expect(reused.status).toBe(400);
    expect(reused.body).toEqual({ error: expect.any(String) });

    const taken = await call(server, null, 'POST', '/api/auth/register', {
      ...body,
      inviteCode: await createInvite(server.dataDir),
    });
    expect(taken.status).toBe(409);
    expect(taken.body.token).toBeUndefined();

    const login = await call(server, null, 'POST', '/api/auth/login', { email: 'ada@example.test', password: 'secret-pass' });
    expect(login.status).toBe(200);
    expect(login.body.vaultId).toBe(first.body.vaultId);
    expect(login.body.token).not.toBe(first.body.token);

    const deviceA: Account = { email: '', password: '', token: first.body.token, vaultId: first.body.vaultId };
    const deviceB: Account = { ...deviceA, token: login.body.token };
    expect((await call(server, deviceA, 'GET', '/api/v2/sync?since=0')).status).toBe(200);
    expect((await call(server, deviceB, 'GET', '/api/v2/sync?since=0')).status).toBe(200);

    // Logging out revokes only the presented token.
    expect((await call(server, deviceA, 'POST', '/api/auth/logout')).status).toBe(200);
    expect((await call(server, deviceA, 'GET', '/api/v2/sync?since=0')).status).toBe(401);
    expect((await call(server, deviceB, 'GET', '/api/v2/sync?since=0')).status).toBe(200);

    const logText = server.log.join('\n');
    for (const secret of ['secret-pass', inviteCode, first.body.token, login.body.token]) {
      expect(logText).not.toContain(secret);
    }
  });

  it.each([
    ['wrong password', { email: 'nobody-home@example.test', password: 'nope' }],
    ['unknown account', { email: 'ghost@example.test', password: 'whatever' }],
  ])('refuses a login with a %s without a token', async (_name, body) => {
    await register(server, 'nobody-home@example.test').catch(() => {});
    const res = await call(server, null, 'POST', '/api/auth/login', body);
    expect(res.status).toBe(401);
    expect(res.body).toEqual({ error: expect.any(String) });
  });

  it('rate-limits failed logins per account, even with the right password afterwards', async () => {
    const account = await register(server);
    for (let i = 0; i < 10; i++) {
      const res = await call(server, null, 'POST', '/api/auth/login', { email: account.email, password: 'wrong' });
      expect(res.status).toBe(401);
    }
    const blocked = await call(server, null, 'POST', '/api/auth/login', { email: account.email, password: account.password });
    expect(blocked.status).toBe(429);
    expect(blocked.body.error).toEqual(expect.any(String));
  });
});

describe('notes', () => {
  it('accepts a push on the current revision with exactly 200 and refuses stale or future ones with 409', async () => {
    const a = await register(server);
    const id = noteId();
    const created = await pushNote(server, a, id, 0, 'first');
    expect(created.status).toBe(200);
    expect(created.body.note).toMatchObject({ id, rev: 1, content: 'first', deletedAt: null });

    const second = await pushNote(server, a, id, 1, 'second');
    expect(second.status).toBe(200);
    expect(second.body.note.rev).toBe(2);

    for (const baseRev of [0, 1, 3]) {
      const res = await pushNote(server, a, id, baseRev, 'lost');
      expect(res.status).toBe(409);
      expect(res.body.remote).toEqual({ id, rev: 2, content: 'second', deletedAt: null });
    }
    const pulled = await call(server, a, 'GET', '/api/v2/sync?since=0');
    expect(pulled.body.notes).toEqual([{ id, rev: 2, content: 'second', deletedAt: null }]);
  });

  it('numbers every change and pulls exactly the changes after a sequence number', async () => {
    const a = await register(server);
    const [x, y] = [noteId(), noteId()];
    await pushNote(server, a, x, 0, 'x1'); // seq 1
    await pushNote(server, a, y, 0, 'y1'); // seq 2
    await pushNote(server, a, x, 1, 'x2'); // seq 3
    const all = await call(server, a, 'GET', '/api/v2/sync?since=0');
    expect(all.body.seq).toBe(3);
    expect(all.body.notes.map((n: { id: string }) => n.id)).toEqual([y, x]);
    const table: [number, string[]][] = [
      [0, [y, x]],
      [1, [y, x]],
      [2, [x]],
      [3, []],
      [99, []],
    ];
    for (const [since, ids] of table) {
      const res = await call(server, a, 'GET', `/api/v2/sync?since=${since}`);
      expect(res.body.seq, `since ${since}`).toBe(3);
      expect(res.body.notes.map((n: { id: string }) => n.id), `since ${since}`).toEqual(ids);
    }
  });

  it('keeps a tombstone for a deletion, refuses pushes against it and lists the last text in history', async () => {
    const a = await register(server);
    const id = noteId();
    await pushNote(server, a, id, 0, 'draft');
    await pushNote(server, a, id, 1, 'final text');
    const del = await call(server, a, 'POST', '/api/v2/notes', {
      id,
      baseRev: 2,
      title: '',
      content: '',
      updatedAt: Date.now(),
      deletedAt: Date.now(),
      explicitDelete: true,
    });
    expect(del.status).toBe(200);
    expect(del.body.note.rev).toBe(3);

    const pulled = await call(server, a, 'GET', '/api/v2/sync?since=2');
    expect(pulled.body.notes).toEqual([{ id, rev: 3, content: '', deletedAt: expect.any(Number) }]);

    const revive = await pushNote(server, a, id, 3, 'back?');
    expect(revive.status).toBe(409);
    expect(revive.body.remote).toMatchObject({ id, rev: 3, deletedAt: expect.any(Number) });

    const history = await call(server, a, 'GET', '/api/v2/sync?history=1');
    expect(history.status).toBe(200);
    const entries = history.body.history.filter((h: { id: string }) => h.id === id);
    expect(entries).toEqual([
      { id, content: 'final text', savedAt: expect.any(Number), deleted: true },
      { id, content: 'draft', savedAt: expect.any(Number), deleted: false },
    ]);
  });

  it('keeps vaults apart: the same note id in two vaults, and no access to another vault', async () => {
    const [a, b] = [await register(server), await register(server)];
    const id = noteId();
    expect((await pushNote(server, a, id, 0, 'in A')).status).toBe(200);
    expect((await pushNote(server, b, id, 0, 'in B')).status).toBe(200);
    expect((await call(server, a, 'GET', '/api/v2/sync?since=0')).body.notes[0].content).toBe('in A');
    expect((await call(server, b, 'GET', '/api/v2/sync?since=0')).body.notes[0].content).toBe('in B');

    const cases: [string, Record<string, string | null>, number][] = [
      ["B's token naming A's vault", { Authorization: `Bearer ${b.token}` }, 403],
      ['no vault header', { 'X-Zelvaquip-Vault': null }, 403],
      ['no token', { Authorization: null }, 401],
      ['no token, vault key only', { Authorization: null, 'X-Zelvaquip-Vault': a.vaultId }, 401],
      ['an unknown token', { Authorization: 'Bearer not-a-token' }, 401],
      ['a token without the Bearer scheme', { Authorization: a.token }, 401],
    ];
    for (const [name, headers, status] of cases) {
      for (const [method, path, body] of [
        ['GET', '/api/v2/sync?since=0', undefined],
        ['GET', '/api/v2/sync?history=1', undefined],
        ['POST', '/api/v2/notes', { id, baseRev: 1, title: '', content: 'x', updatedAt: 1, deletedAt: null, explicitDelete: false }],
        ['POST', '/api/preferences', { theme: 'dark', seed: false }],
        ['POST', '/api/v2/auth/ws-ticket', undefined],
        ['GET', '/api/assets/0123456789abcdef.png', undefined],
        ['POST', '/api/assets/prune', undefined],
      ] as const) {
        const res = await call(server, a, method, path, body, headers);
        expect(res.status, `${name}: ${method} ${path}`).toBe(status);
      }
    }
    // Nothing above changed A's note.
    expect((await call(server, a, 'GET', '/api/v2/sync?since=0')).body.notes[0]).toMatchObject({ rev: 1, content: 'in A' });
  });

  it('answers health checks and CORS preflights for allowed origins only', async () => {
    const health = await fetch(`${server.url}/healthz`);
    expect(health.status).toBe(200);
    const preflight = (origin: string) =>
      fetch(`${server.url}/api/v2/notes`, {
        method: 'OPTIONS',
        headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization' },
      });
    const app = await preflight('zelvaquip://app');
    expect(app.status).toBe(204);
    expect(app.headers.get('access-control-allow-origin')).toBe('zelvaquip://app');
    expect(app.headers.get('access-control-allow-headers')).toMatch(/X-Zelvaquip-Vault/i);
    expect(app.headers.get('access-control-allow-headers')).toMatch(/Authorization/i);
    const own = await preflight(server.url);
    expect(own.status).toBe(204);
    const evil = await preflight('https://evil.example');
    expect(evil.status).toBe(403);
    expect(evil.headers.get('access-control-allow-origin')).toBeNull();
  });
});
