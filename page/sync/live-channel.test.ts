import { describe, expect, it } from 'vitest';
import type { RemoteCursor } from '../editor/view/view-port';
import { FakeTimers, flush } from '../shell/test-support';
import { MemoryAssetStore } from '../store/asset-memory-store';
import { AssetSync } from './asset-sync';
import { LiveChannel, type LiveChannelHost } from './live-channel';
import { SOCKET_OPEN, type LiveSocket } from './live-socket';
import { applyOperation, operationFromEdit, type TextOperation } from './operation';
import { CURSOR_PALETTE, cursorColor } from './remote-cursor-book';
import type { SyncServer } from './sync-http';
import { SyncStateStore } from './sync-state';

const NOTE = '0190a000-0000-7000-8000-000000000001';
const OTHER = '0190a000-0000-7000-8000-000000000002';

/** A socket whose events the test plays: open, frames from the server, a close. */
class ScriptedSocket implements LiveSocket {
  readyState = 0;
  readonly sent: Record<string, unknown>[] = [];
  closedWith: [number | undefined, string | undefined] | null = null;
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;

  constructor(readonly url: string) {}
  send(data: string): void {
    this.sent.push(JSON.parse(data) as Record<string, unknown>);
  }
  close(code?: number, reason?: string): void {
    this.closedWith = [code, reason];
    this.readyState = 3;
  }
  accept(): void {
    this.readyState = SOCKET_OPEN;
    this.onopen?.({});
  }
  deliver(frame: unknown): void {
    this.onmessage?.({ data: typeof frame === 'string' ? frame : JSON.stringify(frame) });
  }
  drop(): void {
    this.readyState = 3;
    this.onclose?.({});
  }
}

type TicketAnswer = 'ok' | 'refused' | 'unreachable';

/** Images this device holds, readable by their object URLs. */
function imageStore(): { store: MemoryAssetStore; read(url: string): Promise<Blob> } {
  const blobs = new Map<string, Blob>();
  const store = new MemoryAssetStore({
    urls: {
      create: (blob) => {
        const url = 'mem:' + blobs.size;
        blobs.set(url, blob);
        return url;
      },
      revoke: () => undefined,
    },
  });
  return { store, read: async (url) => blobs.get(url)! };
}

async function setup(options: { token?: string; base?: string; images?: ReturnType<typeof imageStore> } = {}) {
  const timers = new FakeTimers();
  const state = new SyncStateStore('k', 'vault', { read: async () => null, write: async () => undefined }, null);
  await state.load();
  state.set(NOTE, 4, options.base ?? 'hello');
  const sockets: ScriptedSocket[] = [];
  const ticketCalls: string[] = [];
  const tickets: TicketAnswer[] = [];
  const uploads: number[] = [];
  const uploaded: string[] = [];
  const server: SyncServer = {
    url: 'https://sync.example',
    vaultKey: 'vault-1',
    token: 'token' in options ? options.token : 'secret',
    fetch: async (url, init) => {
      if (init?.method === 'PUT') {
        const status = uploads.shift() ?? 200;
        if (status === 200) uploaded.push(url.slice(url.lastIndexOf('/') + 1));
        return new Response('', { status });
      }
      ticketCalls.push(url);
      const answer = tickets.shift() ?? 'ok';
      if (answer === 'unreachable') throw new TypeError('Failed to fetch');
      return answer === 'ok' ? new Response(JSON.stringify({ ticket: 't' + ticketCalls.length })) : new Response('', { status: 503 });
    },
  };
  const editor = { id: NOTE, text: options.base ?? 'hello', dirty: false };
  const log = { passes: 0, again: 0, uploadFailed: 0, cursors: [] as RemoteCursor[][], confirms: [] as [string, string, number][] };
  const host: LiveChannelHost = {
    server,
    clientId: 'me',
    state,
    assetSync: new AssetSync(server, options.images?.store ?? null, { savePending: async () => undefined, readUrl: options.images?.read ?? (async () => new Blob()) }),
    timers,
    createSocket: (url) => {
      const s = new ScriptedSocket(url);
      sockets.push(s);
      return s;
    },
    editorText: (id) => (id === editor.id ? editor.text : undefined),
    isDirty: () => editor.dirty,
    onRemoteOp: (id, op, expected) => {
      if (id !== editor.id || editor.text !== expected) return false;
      editor.text = applyOperation(editor.text, op);
      return true;
    },
    onRemoteCursors: (list) => void log.cursors.push(list),
    confirm: async (id, text, rev) => void log.confirms.push([id, text, rev]),
    syncNow: async () => void log.passes++,
    syncAgain: () => void log.again++,
    uploadFailed: () => void log.uploadFailed++,
  };
  const live = new LiveChannel(host);
  const socket = () => sockets[sockets.length - 1];
  return {
    live,
    state,
    timers,
    sockets,
    socket,
    tickets,
    ticketCalls,
    uploads,
    uploaded,
    editor,
    log,
    /** Opens the channel and lets the socket connect. */
    async connect() {
      live.open();
      await flush();
      socket().accept();
    },
    /** Types at the end of the open note, as the editor reports it. */
    type(text: string) {
      const op = operationFromEdit(editor.text.length, editor.text.length, 0, text);
      editor.text += text;
      live.sendLocalOp(NOTE, op);
    },
    ops: () => socket().sent.filter((f) => f.type === 'op'),
  };
}

const insertAt = (length: number, at: number, text: string): TextOperation => operationFromEdit(length, at, 0, text);

describe('the live channel against a scripted socket', () => {
  it('sends the first of three quick keys, composes the other two, and sends them after the ack', async () => {
    const t = await setup();
    await t.connect();
    for (const c of 'abc') t.type(c);
    await flush();
    expect(t.ops()).toEqual([{ type: 'op', noteId: NOTE, baseRev: 4, op: [5, 'a'] }]);
    expect(t.live.busy(NOTE)).toBe(true);
    t.socket().deliver({ type: 'ack', noteId: NOTE, rev: 5 });
    await flush();
    expect(t.ops()[1]).toEqual({ type: 'op', noteId: NOTE, baseRev: 5, op: [6, 'bc'] });
    expect(t.state.serverRev(NOTE)).toBe(5);
    expect(t.state.cachedBase(NOTE)).toBe('helloa');
    t.socket().deliver({ type: 'ack', noteId: NOTE, rev: 6 });
    expect(t.live.busy(NOTE)).toBe(false);
    expect(t.log.confirms).toEqual([[NOTE, 'helloabc', 6]]);
  });

  it('puts the local insert first when a remote one lands at the same place', async () => {
    const t = await setup({ base: 'ab' });
    await t.connect();
    t.editor.text = 'aLb';
    t.live.sendLocalOp(NOTE, insertAt(2, 1, 'L'));
    await flush();
    t.socket().deliver({ type: 'op', noteId: NOTE, rev: 5, op: insertAt(2, 1, 'R') });
    expect(t.editor.text).toBe('aLRb');
    expect(t.state.cachedBase(NOTE)).toBe('aRb');
    t.socket().deliver({ type: 'ack', noteId: NOTE, rev: 6 });
    // The server transformed the in-flight insert the same way: its text is the editor's.
    expect(t.state.cachedBase(NOTE)).toBe('aLRb');
    expect(t.log.passes).toBe(0);
  });

  it.each([
    ['an ack that skips a revision', { type: 'ack', noteId: NOTE, rev: 6 }, 1, false],
    ['an op two revisions ahead', { type: 'op', noteId: NOTE, rev: 6, op: [1, 'x'] }, 1, true],
    ['an op already known', { type: 'op', noteId: NOTE, rev: 4, op: [1, 'x'] }, 0, true],
    ['an op for a note the editor does not show', { type: 'op', noteId: OTHER, rev: 1, op: ['x'] }, 1, true],
    ['an op that reaches past the text', { type: 'op', noteId: NOTE, rev: 5, op: [99, 'x'] }, 1, false],
  ])('%s', async (_name, frame, passes, stillBusy) => {
    const t = await setup();
    await t.connect();
    t.type('!');
    await flush();
    t.socket().deliver(frame);
    expect(t.log.passes).toBe(passes);
    expect(t.live.busy(NOTE)).toBe(stillBusy);
    expect(t.editor.text).toBe('hello!');
  });

  it.each([
    ['not JSON', '{op'],
    ['an unknown type', { type: 'hello', noteId: NOTE }],
    ['a negative revision', { type: 'op', noteId: NOTE, rev: -1, op: ['x'] }],
    ['a fractional revision', { type: 'op', noteId: NOTE, rev: 5.5, op: ['x'] }],
    ['a zero retain', { type: 'op', noteId: NOTE, rev: 5, op: [0, 'x'] }],
    ['an empty insert', { type: 'op', noteId: NOTE, rev: 5, op: [''] }],
    ['a delete with a second member', { type: 'op', noteId: NOTE, rev: 5, op: [{ d: 1, x: 1 }] }],
    ['an object that is no delete', { type: 'op', noteId: NOTE, rev: 5, op: [{ i: 'x' }] }],
    ['an ack with a text revision', { type: 'ack', noteId: NOTE, rev: '5' }],
  ])('ignores a frame with %s', async (_name, frame) => {
    const t = await setup();
    await t.connect();
    t.type('!');
    await flush();
    t.socket().deliver(frame);
    expect(t.editor.text).toBe('hello!');
    expect(t.live.busy(NOTE)).toBe(true);
    expect(t.state.serverRev(NOTE)).toBe(4);
    expect(t.log.passes + t.log.again).toBe(0);
  });

  it('drops a note\'s channel on "resync" and asks for one more pass on "resync" and "notify"', async () => {
    const t = await setup();
    await t.connect();
    t.type('!');
    t.socket().deliver({ type: 'notify' });
    expect(t.live.busy(NOTE)).toBe(true);
    t.socket().deliver({ type: 'resync', noteId: NOTE });
    expect(t.live.busy(NOTE)).toBe(false);
    expect(t.log.again).toBe(2);
  });

  it('keeps carets of others with palette colour and plain label, and clears them when the socket closes', async () => {
    const t = await setup();
    await t.connect();
    const presence = (clientId: string, extra: object) => t.socket().deliver({ type: 'presence', clientId, noteId: NOTE, line: 1, col: 2, ...extra });
    presence('me', {});
    expect(t.log.cursors).toEqual([]);
    presence('ann', { line: -3, col: -1, displayName: '   ' });
    presence('bob', { displayName: 'Bob\u202e\u0007' + 'x'.repeat(60), mode: 'insert' });
    const [ann, bob] = t.log.cursors[t.log.cursors.length - 1];
    expect(ann).toEqual({ clientId: 'ann', noteId: NOTE, line: 0, col: 0, mode: 'normal', color: cursorColor('ann'), label: 'Other device' });
    expect(CURSOR_PALETTE).toContain(ann.color);
    expect(Array.from(bob.label)).toHaveLength(48);
    expect(bob.label.startsWith('Bob  xx')).toBe(true);
    expect(bob.mode).toBe('insert');
    t.socket().deliver({ type: 'leave', clientId: 'ann' });
    expect(t.log.cursors[t.log.cursors.length - 1].map((c) => c.clientId)).toEqual(['bob']);
    // A device whose "leave" never came (a crashed server) leaves no ghost caret.
    t.socket().drop();
    expect(t.log.cursors[t.log.cursors.length - 1]).toEqual([]);
  });

  it('waits 600 ms doubling up to 15 s between attempts, each after a pass, and starts over after an open', async () => {
    const t = await setup();
    await t.connect();
    const waits: number[] = [];
    for (let i = 0; i < 7; i++) {
      t.socket().drop();
      const before = t.timers.time;
      const sockets = t.sockets.length;
      while (t.sockets.length === sockets) await t.timers.advance(100);
      waits.push(t.timers.time - before);
      expect(t.log.passes).toBe(i + 1);
    }
    expect(waits).toEqual([600, 1200, 2400, 4800, 9600, 15000, 15000]);
    t.socket().accept();
    t.socket().drop();
    await t.timers.advance(600);
    expect(t.sockets).toHaveLength(9);
  });

  it('goes on with the backoff when the ticket call fails during a reconnect', async () => {
    const t = await setup();
    await t.connect();
    t.tickets.push('refused', 'unreachable');
    t.socket().drop();
    await t.timers.advance(600 + 1200 + 2400);
    expect(t.ticketCalls).toHaveLength(4);
    expect(t.sockets).toHaveLength(2);
    t.socket().accept();
    expect(t.live.isOpen()).toBe(true);
  });

  it('reuses a socket that is still connecting when asked to open again (the "online" event)', async () => {
    const t = await setup();
    t.live.open();
    await flush();
    t.live.open();
    await flush();
    expect(t.sockets).toHaveLength(1);
    expect(t.ticketCalls).toHaveLength(1);
  });

  it('closes the socket when the network goes away and opens it again only when asked', async () => {
    const t = await setup();
    await t.connect();
    t.type('!');
    const first = t.socket();
    t.live.pause();
    expect(first.closedWith).toEqual([1000, 'Stopped']);
    expect(t.live.busy(NOTE)).toBe(false);
    await t.timers.advance(60_000);
    expect(t.sockets).toHaveLength(1);
    await t.connect();
    expect(t.sockets).toHaveLength(2);
    expect(t.live.isOpen()).toBe(true);
  });

  it.each([
    ['with a token', 'secret', 'wss://sync.example/ws/sync?clientId=me&v=2&ticket=t1', 1],
    ['without a token', undefined, 'wss://sync.example/ws/sync?clientId=me&v=2&vault=vault-1', 0],
  ])('opens the socket URL %s', async (_name, token, url, ticketCalls) => {
    const t = await setup({ token });
    await t.connect();
    expect(t.socket().url).toBe(url);
    expect(t.ticketCalls).toHaveLength(ticketCalls);
  });

  it('sends presence at most every 40 ms and stops on close with code 1000', async () => {
    const t = await setup();
    await t.connect();
    for (let i = 0; i < 5; i++) {
      t.live.sendPresence(NOTE, 0, i, 'insert');
      await t.timers.advance(15);
    }
    expect(t.socket().sent.filter((f) => f.type === 'presence').map((f) => f.col)).toEqual([0, 3]);
    const socket = t.socket();
    t.live.close();
    expect(socket.closedWith).toEqual([1000, 'Stopped']);
    await t.timers.advance(60_000);
    expect(t.sockets).toHaveLength(1);
  });

  it('uploads an image typed key by key before the operation that completes its reference, and fails only on a failed upload', async () => {
    const images = imageStore();
    const path = 'assets/0123456789abcdef.png';
    await images.store.putAsset(new Blob(['cat']), undefined, path);
    const t = await setup({ base: '', images });
    await t.connect();
    const keys = async (text: string) => {
      for (const c of text) {
        t.type(c);
        await flush();
        t.socket().deliver({ type: 'ack', noteId: NOTE, rev: t.state.serverRev(NOTE) + 1 });
      }
    };
    t.uploads.push(500);
    await keys(`![](${path})`);
    expect(t.log.uploadFailed).toBe(1);
    expect(t.live.busy(NOTE)).toBe(false);
    expect(t.ops().some((f) => JSON.stringify(f.op).includes(')'))).toBe(false);

    const u = await setup({ base: 'x', images });
    await u.connect();
    for (const c of `![](${path}) ![](assets/fedcba9876543210.png)`) {
      u.type(c);
      await flush();
      u.socket().deliver({ type: 'ack', noteId: NOTE, rev: u.state.serverRev(NOTE) + 1 });
    }
    await flush();
    // Only the image this device holds goes up; the other one is not its to send.
    expect(u.uploaded).toEqual(['0123456789abcdef.png']);
    expect(u.log.uploadFailed).toBe(0);
    expect(u.state.cachedBase(NOTE)).toBe(`x![](${path}) ![](assets/fedcba9876543210.png)`);
  });

  it('drops a local edit that does not match the live model, leaving the note to REST', async () => {
    const t = await setup();
    await t.connect();
    t.editor.text = 'hello world';
    t.live.sendLocalOp(NOTE, insertAt(5, 5, '!'));
    await flush();
    expect(t.ops()).toEqual([]);
    expect(t.live.busy(NOTE)).toBe(false);
  });
});
