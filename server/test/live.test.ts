import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  call,
  noteId,
  openSocket,
  pushNote,
  register,
  removeDataDir,
  startServer,
  ticket,
  type Account,
  type TestServer,
} from './harness';

// The live channel: tickets, operations with their acknowledgements and
// relays, REST revisions folded in, presence, leave and notify.

let server: TestServer;
beforeAll(async () => {
  server = await startServer();
});
afterAll(async () => {
  await server.stop();
  removeDataDir(server.dataDir);
});

async function noteOnServer(account: Account, content: string): Promise<string> {
  const id = noteId();
  expect((await pushNote(server, account, id, 0, content)).status).toBe(200);
  return id;
}

async function pulledNote(account: Account, id: string): Promise<{ rev: number; content: string }> {
  const res = await call(server, account, 'GET', '/api/v2/sync?since=0');
  return res.body.notes.find((n: { id: string }) => n.id === id);
}

describe('tickets', () => {
  it('opens a socket once per ticket and refuses everything else', async () => {
    const a = await register(server);
    const t = await ticket(server, a);
    const socket = await openSocket(server, a, 'c1', `clientId=c1&v=2&ticket=${t}`);
    const refusals: [string, string][] = [
      ['a reused ticket', `clientId=c2&v=2&ticket=${t}`],
      ['an unknown ticket', 'clientId=c2&v=2&ticket=made-up'],
      ['a vault key without a ticket', `clientId=c2&v=2&vault=${a.vaultId}`],
    ];
    for (const [name, query] of refusals) {
      await expect(openSocket(server, a, 'c2', query), name).rejects.toThrow('refused 401');
    }
    await expect(openSocket(server, a, 'x', `clientId=${'../x'}&v=2&ticket=${await ticket(server, a)}`)).rejects.toThrow(
      'refused 400',
    );
    socket.close();
  });
});

describe('operations', () => {
  it('acknowledges the sender, relays to the others and shares revisions with REST', async () => {
    const a = await register(server);
    const id = await noteOnServer(a, 'hello');
    const [s1, s2] = [await openSocket(server, a, 'one'), await openSocket(server, a, 'two')];
    s1.send({ type: 'op', noteId: id, baseRev: 1, op: [5, ' world'] });
    expect(await s1.waitFor((m) => m.type === 'ack')).toEqual({ type: 'ack', noteId: id, rev: 2 });
    expect(await s2.waitFor((m) => m.type === 'op')).toEqual({ type: 'op', noteId: id, rev: 2, op: [5, ' world'] });
    expect(s1.messages.filter((m) => m.type === 'op')).toEqual([]);
    expect(await pulledNote(a, id)).toMatchObject({ rev: 2, content: 'hello world' });
    // A pull after live operations advances the sequence number too.
    expect((await call(server, a, 'GET', '/api/v2/sync?since=1')).body.notes.map((n: { id: string }) => n.id)).toEqual([id]);
    s1.close();
    s2.close();
  });

  it('transforms an operation on an older revision with the incoming one first', async () => {
    const a = await register(server);
    const id = await noteOnServer(a, 'abc');
    const [s1, s2] = [await openSocket(server, a, 'one'), await openSocket(server, a, 'two')];
    s1.send({ type: 'op', noteId: id, baseRev: 1, op: ['X', 3] });
    await s1.waitFor((m) => m.type === 'ack');
    // Made on revision 1, before s2 saw revision 2: inserts at the same place
    // put the incoming text first.
    s2.send({ type: 'op', noteId: id, baseRev: 1, op: ['Y', 1, { d: 1 }] });
    expect(await s2.waitFor((m) => m.type === 'ack')).toMatchObject({ rev: 3 });
    expect(await s1.waitFor((m) => m.type === 'op' && m.rev === 3)).toEqual({
      type: 'op',
      noteId: id,
      rev: 3,
      op: ['Y', 2, { d: 1 }],
    });
    expect(await pulledNote(a, id)).toMatchObject({ rev: 3, content: 'YXac' });
    s1.close();
    s2.close();
  });

  it('folds REST pushes into the live revisions so live clients can go on', async () => {
    const a = await register(server);
    const id = await noteOnServer(a, 'one\ntwo');
    const s1 = await openSocket(server, a, 'live');
    expect((await pushNote(server, a, id, 1, 'one\ntwo\nthree')).status).toBe(200);
    expect(await s1.waitFor((m) => m.type === 'op')).toEqual({ type: 'op', noteId: id, rev: 2, op: [7, '\nthree'] });
    // An operation made before the live client took revision 2 in.
    s1.send({ type: 'op', noteId: id, baseRev: 1, op: ['zero\n', 7] });
    expect(await s1.waitFor((m) => m.type === 'ack')).toMatchObject({ rev: 3 });
    expect(await pulledNote(a, id)).toMatchObject({ rev: 3, content: 'zero\none\ntwo\nthree' });

    // A deletion tells live clients to drop the note's live state.
    const del = await call(server, a, 'POST', '/api/v2/notes', {
      id,
      baseRev: 3,
      title: '',
      content: '',
      updatedAt: Date.now(),
      deletedAt: Date.now(),
      explicitDelete: true,
    });
    expect(del.status).toBe(200);
    expect(await s1.waitFor((m) => m.type === 'resync')).toEqual({ type: 'resync', noteId: id });
    s1.send({ type: 'op', noteId: id, baseRev: 4, op: ['x'] });
    expect(await s1.waitFor((m) => m.type === 'resync')).toEqual({ type: 'resync', noteId: id });
    s1.close();
  });

  it('never applies invalid operations and answers them with resync, keeping the socket open', async () => {
    const a = await register(server);
    const id = await noteOnServer(a, 'text');
    const s1 = await openSocket(server, a, 'one');
    const refused: [string, unknown][] = [
      ['a future base revision', { type: 'op', noteId: id, baseRev: 5, op: ['x'] }],
      ['a retain past the end', { type: 'op', noteId: id, baseRev: 1, op: [10, 'x'] }],
      ['a malformed operation', { type: 'op', noteId: id, baseRev: 1, op: [{ d: 'x' }] }],
      ['a negative base revision', { type: 'op', noteId: id, baseRev: -1, op: ['x'] }],
      ['an unknown note', { type: 'op', noteId: noteId(), baseRev: 0, op: ['x'] }],
      ['a lone surrogate', { type: 'op', noteId: id, baseRev: 1, op: ['\ud83d'] }],
    ];
    for (const [name, frame] of refused) {
      s1.send(frame);
      expect(await s1.waitFor((m) => m.type === 'resync' || m.type === 'ack'), name).toEqual({ type: 'resync', noteId: (frame as { noteId: string }).noteId });
    }
    for (const junk of ['not json', '[]', 'null', '{"type":"op"}', '{"type":"unknown"}', '{"type":"op","noteId":"../x"}']) {
      s1.send(junk);
    }
    s1.send({ type: 'op', noteId: id, baseRev: 1, op: [4, '!'] });
    expect(await s1.waitFor((m) => m.type === 'ack')).toMatchObject({ rev: 2 });
    expect(s1.messages).toEqual([]);
    expect(await pulledNote(a, id)).toMatchObject({ rev: 2, content: 'text!' });
    s1.close();
  });

  it('closes a socket that sends an oversized frame with 1009 and nobody else', async () => {
    const a = await register(server);
    const [big, bystander] = [await openSocket(server, a, 'big'), await openSocket(server, a, 'calm')];
    big.send('x'.repeat(17 * 1024 * 1024));
    expect(await big.waitClose(10_000)).toBe(1009);
    const id = await noteOnServer(a, '');
    bystander.send({ type: 'op', noteId: id, baseRev: 1, op: ['still here'] });
    expect(await bystander.waitFor((m) => m.type === 'ack')).toMatchObject({ rev: 2 });
    bystander.close();
  });
});

describe('presence, leave and notify', () => {
  it('relays them to the vault’s other sockets only, with the display name', async () => {
    const [a, b] = [await register(server), await register(server)];
    await call(server, a, 'POST', '/api/preferences', { displayName: '  Ada  ', seed: false });
    const [s1, s2, other] = [
      await openSocket(server, a, 'one'),
      await openSocket(server, a, 'two'),
      await openSocket(server, b, 'stranger'),
    ];
    const id = noteId();
    s1.send({ type: 'presence', noteId: id, line: -3, col: 4.7, mode: 'insert' });
    expect(await s2.waitFor((m) => m.type === 'presence')).toEqual({
      type: 'presence',
      clientId: 'one',
      noteId: id,
      line: 0,
      col: 4,
      mode: 'insert',
      displayName: 'Ada',
    });
    s2.send({ type: 'notify', noteId: id });
    expect(await s1.waitFor((m) => m.type === 'notify')).toEqual({ type: 'notify', noteId: id });
    s2.send({ type: 'notify' });
    expect(await s1.waitFor((m) => m.type === 'notify')).toEqual({ type: 'notify' });
    s2.close();
    expect(await s1.waitFor((m) => m.type === 'leave')).toEqual({ type: 'leave', clientId: 'two' });
    await new Promise((r) => setTimeout(r, 200));
    expect(other.messages).toEqual([]);
    expect(s2.messages).toEqual([]);
    s1.close();
    other.close();
  });
});
