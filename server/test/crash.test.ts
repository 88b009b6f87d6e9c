import Database from 'better-sqlite3';
import { join } from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { applyOperation } from '../../page/sync/operation';
import { call, freshDataDir, noteId, openSocket, pushNote, register, removeDataDir, startServer, type TestServer } from './harness';

// A killed server loses nothing it acknowledged; a stopped one says goodbye.

const dirs: string[] = [];
afterAll(() => dirs.forEach(removeDataDir));

it('keeps every acknowledged revision through SIGKILL, consecutively, with a sound database', async () => {
  const dataDir = freshDataDir();
  dirs.push(dataDir);
  const server = await startServer(dataDir);
  const account = await register(server);
  const live = [noteId(), noteId()];
  const rest = noteId();
  for (const id of [...live, rest]) expect((await pushNote(server, account, id, 0, 'base')).status).toBe(200);

  // Per note: the last acknowledged revision and text, and the text the
  // unacknowledged operation (if any) would give.
  const acked = new Map<string, { rev: number; text: string; next: string | null }>();
  for (const id of [...live, rest]) acked.set(id, { rev: 1, text: 'base', next: null });
  let killed = false;

  const socket = await openSocket(server, account, 'writer');
  const writers = live.map(
    (id) =>
      new Promise<void>((resolve) => {
        const step = (): void => {
          if (killed) return resolve();
          const state = acked.get(id)!;
          const op = [state.text.length, `${state.rev % 10}`];
          state.next = applyOperation(state.text, op);
          socket.send({ type: 'op', noteId: id, baseRev: state.rev, op });
        };
        socket.ws.on('message', (data) => {
          const m = JSON.parse(data.toString());
          if (m.type !== 'ack' || m.noteId !== id) return;
          const state = acked.get(id)!;
          acked.set(id, { rev: m.rev, text: state.next!, next: null });
          step();
        });
        socket.ws.on('close', () => resolve());
        step();
      }),
  );
  const pusher = (async () => {
    while (!killed) {
      const state = acked.get(rest)!;
      const text = `${state.text}+`;
      state.next = text;
      const res = await pushNote(server, account, rest, state.rev, text).catch(() => null);
      if (!res) break;
      if (res.status === 200) acked.set(rest, { rev: res.body.note.rev, text, next: null });
    }
  })();

  await new Promise((r) => setTimeout(r, 1500));
  killed = true;
  server.proc.kill('SIGKILL');
  await server.exited;
  await Promise.all([...writers, pusher]);
  for (const id of [...live, rest]) expect(acked.get(id)!.rev, 'progress before the kill').toBeGreaterThan(5);

  const again: TestServer = await startServer(dataDir);
  try {
    const pulled = await call(again, account, 'GET', '/api/v2/sync?since=0');
    for (const id of [...live, rest]) {
      const note = pulled.body.notes.find((n: { id: string }) => n.id === id);
      const state = acked.get(id)!;
      // The operation in flight at the kill may have been stored, never more.
      if (note.rev === state.rev) expect(note.content).toBe(state.text);
      else {
        expect(note.rev).toBe(state.rev + 1);
        expect(note.content).toBe(state.next);
      }
    }
    const db = new Database(join(dataDir, 'zelvaquip-server.sqlite'), { readonly: true });
    try {
      expect(db.pragma('integrity_check', { simple: true })).toBe('ok');
      for (const id of [...live, rest]) {
        const revs = (db.prepare('SELECT rev FROM note_ops WHERE note_id = ? ORDER BY rev').all(id) as { rev: number }[]).map(
          (r) => r.rev,
        );
        expect(revs, 'every revision from the first on').toEqual(revs.map((_r, i) => i + 1));
      }
      const seq = db.prepare('SELECT seq FROM vaults WHERE id = ?').get(account.vaultId) as { seq: number };
      expect(seq.seq).toBe(pulled.body.seq);
      const maxSeq = db.prepare('SELECT max(seq) AS m FROM notes WHERE vault_id = ?').get(account.vaultId) as { m: number };
      expect(maxSeq.m).toBe(seq.seq);
    } finally {
      db.close();
    }
    // Live editing resumes on top of the recovered revisions.
    const note = pulled.body.notes.find((n: { id: string }) => n.id === live[0]);
    const s = await openSocket(again, account, 'after');
    s.send({ type: 'op', noteId: live[0], baseRev: note.rev, op: [note.content.length, '!'] });
    expect(await s.waitFor((m) => m.type === 'ack')).toMatchObject({ rev: note.rev + 1 });
    s.close();
  } finally {
    await again.stop();
  }
});

it('on SIGTERM finishes requests in flight, closes sockets with 1001 and exits cleanly', async () => {
  const dataDir = freshDataDir();
  dirs.push(dataDir);
  const server = await startServer(dataDir);
  const account = await register(server);
  const socket = await openSocket(server, account, 'leaving');
  const id = noteId();
  const inFlight = pushNote(server, account, id, 0, 'x'.repeat(2_000_000));
  await new Promise((r) => setTimeout(r, 5));
  server.proc.kill('SIGTERM');
  expect(await socket.waitClose()).toBe(1001);
  expect((await inFlight).status).toBe(200);
  expect(await server.exited).toBe(0);
  expect(server.log.join('\n')).toContain('stopped');

  const again = await startServer(dataDir);
  try {
    const pulled = await call(again, account, 'GET', '/api/v2/sync?since=0');
    expect(pulled.body.notes).toEqual([{ id, rev: 1, content: 'x'.repeat(2_000_000), deletedAt: null }]);
  } finally {
    await again.stop();
  }
});
