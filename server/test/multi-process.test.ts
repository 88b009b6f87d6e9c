import pg from 'pg';
import { afterAll, describe, expect, it } from 'vitest';
import { operationFromEdit } from '../../page/sync/operation';
import {
  call,
  freshDataDir,
  noteId,
  openSocket,
  pushNote,
  register,
  removeDataDir,
  startServer,
  storageEnv,
  STORAGE,
  type Account,
  type TestServer,
} from './harness';
import { LiveClient } from './live-client';
import { mulberry32, randomEdit, sleep, until } from './random-edits';

// Several server processes on one PostgreSQL database, as behind a reverse
// proxy: devices on different processes edit one note live and converge, a
// process killed mid-stream loses nothing it acknowledged, and its devices
// go on through another process.

const dirs: string[] = [];
const servers: TestServer[] = [];
afterAll(async () => {
  await Promise.all(servers.map((s) => s.stop()));
  dirs.forEach(removeDataDir);
});

async function startProcesses(n: number): Promise<TestServer[]> {
  const dataDir = freshDataDir();
  dirs.push(dataDir);
  const started = await Promise.all(Array.from({ length: n }, () => startServer(dataDir)));
  servers.push(...started);
  return started;
}

async function pulled(server: TestServer, account: Account, id: string): Promise<{ rev: number; content: string }> {
  const res = await call(server, account, 'GET', '/api/v2/sync?since=0');
  return res.body.notes.find((n: { id: string }) => n.id === id);
}

/** The note's stored revisions and its vault's logged counter values, both of which must run 1, 2, 3, … */
async function storedRuns(dataDir: string, account: Account, id: string): Promise<{ revs: number[]; seqs: number[] }> {
  const client = new pg.Client({ connectionString: (await storageEnv(dataDir)).ZQ_SERVER_DATABASE_URL });
  await client.connect();
  try {
    const revs = await client.query('SELECT rev FROM note_ops WHERE vault_id = $1 AND note_id = $2 ORDER BY rev', [account.vaultId, id]);
    const seqs = await client.query('SELECT seq FROM change_log WHERE vault_id = $1 ORDER BY seq', [account.vaultId]);
    return { revs: revs.rows.map((r) => Number(r.rev)), seqs: seqs.rows.map((r) => Number(r.seq)) };
  } finally {
    await client.end();
  }
}

const counting = (values: number[]): number[] => values.map((_v, i) => i + 1);

describe.skipIf(STORAGE !== 'postgresql')('several processes on one database', () => {
  it.each([2, 3])('devices on %i processes edit one note live and converge', async (n) => {
    const procs = await startProcesses(n);
    const account = await register(procs[0]);
    const id = noteId();
    expect((await pushNote(procs[0], account, id, 0, 'Start 🐢\nline two')).status).toBe(200);
    const clients = Array.from({ length: 2 * n }, (_v, i) => new LiveClient(procs[i % n], account, `dev${i}`, id));
    await Promise.all(clients.map((c) => c.connect()));

    // A socket on one process, a ticket from another: tickets are shared.
    const stranger = await openSocket(procs[n - 1], account, 'watcher');
    stranger.send({ type: 'presence', noteId: id, line: 1, col: 2, mode: 'normal' });
    const seen = await clients[0].socket!.waitFor((m) => m.type === 'presence' && m.clientId === 'watcher');
    expect(seen).toMatchObject({ noteId: id, line: 1, col: 2 });
    // A display name set through one process shows in presence sent through another.
    expect((await call(procs[n - 1], account, 'POST', '/api/preferences', { displayName: 'Ada', seed: false })).status).toBe(200);
    let named: { displayName?: string } = {};
    for (let i = 0; i < 100 && named.displayName !== 'Ada'; i++) {
      await sleep(25);
      clients[0].socket!.send({ type: 'presence', noteId: id, line: 0, col: i, mode: 'normal' });
      named = await stranger.waitFor((m) => m.type === 'presence' && m.clientId === 'dev0' && m.col === i);
    }
    expect(named.displayName).toBe('Ada');

    await Promise.all(
      clients.map(async (client, index) => {
        const r = mulberry32(n * 100 + index);
        for (let step = 0; step < 60; step++) {
          if (r() < 0.04) {
            // Back through whichever process the proxy picks next.
            await until(() => client.idle, `${client.clientId} idle`);
            client.disconnect();
            await client.connect(procs[Math.floor(r() * n)]);
          }
          client.edit(randomEdit(client.text, r));
          await sleep(r() < 0.5 ? 0 : r() * 10);
        }
      }),
    );
    await until(() => clients.every((c) => c.idle), 'every edit acknowledged');
    const final = await pulled(procs[0], account, id);
    await until(() => clients.every((c) => c.serverRev === final.rev), 'every device at the last revision');
    for (const c of clients) {
      expect(c.errors, c.clientId).toEqual([]);
      expect(c.text, c.clientId).toBe(final.content);
    }
    for (const p of procs) expect(await pulled(p, account, id)).toEqual(final);
    const { revs, seqs } = await storedRuns(procs[0].dataDir, account, id);
    expect(revs).toEqual(counting(revs));
    expect(revs.length).toBe(final.rev);
    expect(seqs).toEqual(counting(seqs));
    // Edits made while one is in flight are composed, so fewer revisions than edits.
    expect(final.rev).toBeGreaterThan(8 * n);
    stranger.close();
    for (const c of clients) c.disconnect();
  });

  it('loses no acknowledged operation when a process is killed mid-stream, and its devices go on elsewhere', async () => {
    const procs = await startProcesses(3);
    const account = await register(procs[0]);
    const id = noteId();
    expect((await pushNote(procs[0], account, id, 0, '|')).status).toBe(200);
    // Two devices on the process about to die, one on each of the others.
    const clients = [0, 0, 1, 2].map((p, i) => new LiveClient(procs[p], account, `dev${i}`, id));
    await Promise.all(clients.map((c) => c.connect()));

    // Every device inserts tokens of its own at token boundaries and never
    // deletes, so a token once in an acknowledged text must stay for good.
    const acked = clients.map(() => new Set<string>());
    const token = /\[dev\d+-\d+\]/g;
    const record = (i: number): void => {
      for (const t of clients[i].baseContent.match(token) ?? []) if (t.startsWith(`[dev${i}-`)) acked[i].add(t);
    };
    let killed = false;
    // Devices on the killed process count as moved once they are connected
    // elsewhere: how soon a busy machine tells them their socket died is
    // not theirs to choose.
    const moved = clients.map((_c, i) => i >= 2);
    const reconnect = async (client: LiveClient, i: number): Promise<void> => {
      if (client.socket?.closeCode === null) return;
      // The proxy sends the device to a live process; unacknowledged edits are gone.
      await client.connect(procs[1 + (i % 2)]);
      moved[i] = true;
      record(i);
    };
    const writers = clients.map(async (client, i) => {
      const r = mulberry32(7 + i);
      // Typing goes on for a while after the kill, on both sides of it, and
      // for a while on the new connection.
      let afterMove = 0;
      for (let step = 0; step < 60 || afterMove < 40; step++) {
        record(i);
        if (killed) {
          await reconnect(client, i);
          if (moved[i]) afterMove++;
        }
        const text = client.text;
        const bounds = [0, ...[...text.matchAll(/\]|\|/g)].map((m) => m.index! + 1)];
        const at = bounds[Math.floor(r() * bounds.length)];
        client.edit(operationFromEdit(text.length, at, 0, `[dev${i}-${step}]`));
        await sleep(2 + r() * 8);
      }
    });
    await sleep(400);
    killed = true;
    procs[0].proc.kill('SIGKILL');
    await procs[0].exited;
    await Promise.all(writers);
    await Promise.all(clients.map(reconnect));
    await until(() => clients.every((c) => c.idle), 'every edit acknowledged');
    clients.forEach((_c, i) => record(i));

    const final = await pulled(procs[1], account, id);
    await until(() => clients.every((c) => c.serverRev === final.rev), 'every device at the last revision');
    for (const [i, c] of clients.entries()) {
      expect(c.errors, c.clientId).toEqual([]);
      expect(c.text, c.clientId).toBe(final.content);
      expect(acked[i].size, `${c.clientId} made progress`).toBeGreaterThan(10);
      for (const t of acked[i]) expect(final.content.split(t).length - 1, t).toBe(1);
    }
    expect(await pulled(procs[2], account, id)).toEqual(final);
    const { revs, seqs } = await storedRuns(procs[1].dataDir, account, id);
    expect(revs).toEqual(counting(revs));
    expect(revs.length).toBe(final.rev);
    expect(seqs).toEqual(counting(seqs));
    for (const c of clients) c.disconnect();
  });
});
