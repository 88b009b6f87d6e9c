import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import WebSocket from 'ws';

// Starts the built server as a child process on a free port (the server
// picks it: listen on port 0, then read the port from its log) with a fresh
// data folder, and talks to it over real HTTP and WebSockets.

export const SERVER_BIN = resolve(__dirname, '../../build/zelvaquip-server');

export interface TestServer {
  readonly url: string;
  readonly port: number;
  readonly dataDir: string;
  readonly proc: ChildProcess;
  readonly log: string[];
  /** Resolves with the exit code (or signal) once the process has ended. */
  readonly exited: Promise<number | string>;
  stop(signal?: NodeJS.Signals): Promise<number | string>;
}

export function freshDataDir(): string {
  return mkdtempSync(join(tmpdir(), 'zq-server-test-'));
}

export async function startServer(dataDir = freshDataDir(), env: Record<string, string> = {}): Promise<TestServer> {
  const proc = spawn(SERVER_BIN, ['serve'], {
    env: { ...process.env, ZQ_SERVER_LISTEN: '127.0.0.1:0', ZQ_SERVER_DATA: dataDir, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const log: string[] = [];
  const exited = new Promise<number | string>((res) => proc.on('exit', (code, signal) => res(code ?? signal ?? -1)));
  const port = await new Promise<number>((res, rej) => {
    let buffer = '';
    const onData = (chunk: Buffer): void => {
      buffer += chunk.toString();
      let nl: number;
      while ((nl = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, nl);
        buffer = buffer.slice(nl + 1);
        log.push(line);
        const m = / listening .*port=(\d+)/.exec(line);
        if (m) res(Number(m[1]));
      }
    };
    proc.stdout!.on('data', onData);
    proc.stderr!.on('data', (c: Buffer) => log.push(c.toString()));
    void exited.then((code) => rej(new Error(`server exited (${code}): ${log.join('\n')}`)));
  });
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    dataDir,
    proc,
    log,
    exited,
    stop(signal: NodeJS.Signals = 'SIGTERM') {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill(signal);
      return exited;
    },
  };
}

export function removeDataDir(dir: string): void {
  rmSync(dir, { recursive: true, force: true });
}

export async function createInvite(dataDir: string): Promise<string> {
  const { stdout } = await promisify(execFile)(SERVER_BIN, ['invite'], {
    env: { ...process.env, ZQ_SERVER_DATA: dataDir },
  });
  return stdout.trim();
}

export interface Account {
  readonly email: string;
  readonly password: string;
  readonly token: string;
  readonly vaultId: string;
}

let accountCounter = 0;

// Each invite costs a process start, so they are made several at a time.
const invitePools = new Map<string, Promise<string>[]>();

function pooledInvite(dataDir: string): Promise<string> {
  let pool = invitePools.get(dataDir);
  if (!pool) invitePools.set(dataDir, (pool = []));
  if (pool.length === 0) for (let i = 0; i < 6; i++) pool.push(createInvite(dataDir));
  return pool.shift()!;
}

export async function register(server: TestServer, email = `user${++accountCounter}@example.test`): Promise<Account> {
  const password = 'correct horse';
  const inviteCode = await pooledInvite(server.dataDir);
  const res = await fetch(`${server.url}/api/auth/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password, inviteCode }),
  });
  const body = (await res.json()) as { token: string; vaultId: string };
  if (res.status !== 200) throw new Error(`register failed: ${res.status} ${JSON.stringify(body)}`);
  return { email, password, token: body.token, vaultId: body.vaultId };
}

export interface Answer {
  readonly status: number;
  readonly body: any; // eslint-disable-line @typescript-eslint/no-explicit-any
  readonly headers: Headers;
}

/** One call with the account's vault and token headers (override or drop them with `headers`). */
export async function call(
  server: TestServer,
  account: Account | null,
  method: string,
  path: string,
  body?: unknown,
  headers: Record<string, string | null> = {},
): Promise<Answer> {
  const h: Record<string, string> = {};
  if (account) {
    h['X-Zelvaquip-Vault'] = account.vaultId;
    h.Authorization = `Bearer ${account.token}`;
  }
  if (body !== undefined && !(body instanceof Uint8Array)) h['Content-Type'] = 'application/json';
  for (const [k, v] of Object.entries(headers)) {
    for (const existing of Object.keys(h)) if (existing.toLowerCase() === k.toLowerCase()) delete h[existing];
    if (v !== null) h[k] = v;
  }
  const res = await fetch(server.url + path, {
    method,
    headers: h,
    body: body === undefined ? undefined : body instanceof Uint8Array ? (body as Uint8Array<ArrayBuffer>) : typeof body === 'string' ? body : JSON.stringify(body),
  });
  const text = await res.text();
  let parsed: unknown = text;
  try {
    parsed = JSON.parse(text);
  } catch {
    // not JSON; keep the text
  }
  return { status: res.status, body: parsed, headers: res.headers };
}

/** A lower-case UUIDv7 with random bits. */
export function noteId(): string {
  const hex = [...crypto.getRandomValues(new Uint8Array(16))].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-7${hex.slice(13, 16)}-${'89ab'[parseInt(hex[16], 16) & 3]}${hex.slice(17, 20)}-${hex.slice(20, 32)}`;
}

export async function pushNote(server: TestServer, account: Account, id: string, baseRev: number, content: string): Promise<Answer> {
  return call(server, account, 'POST', '/api/v2/notes', {
    id,
    baseRev,
    title: content.split('\n')[0],
    content,
    updatedAt: Date.now(),
    deletedAt: null,
    explicitDelete: false,
  });
}

/** A socket with every received message queued for `next`/`waitFor`. */
export class TestSocket {
  readonly messages: any[] = []; // eslint-disable-line @typescript-eslint/no-explicit-any
  closeCode: number | null = null;
  private waiters: (() => void)[] = [];

  constructor(readonly ws: WebSocket) {
    ws.on('message', (data) => {
      try {
        this.messages.push(JSON.parse(data.toString()));
      } catch {
        this.messages.push(data.toString());
      }
      this.wake();
    });
    ws.on('close', (code) => {
      this.closeCode = code;
      this.wake();
    });
  }

  send(message: unknown): void {
    this.ws.send(typeof message === 'string' ? message : JSON.stringify(message));
  }

  /** Removes and returns the first message matching `match`, waiting up to `timeoutMs`. */
  async waitFor(match: (m: any) => boolean, timeoutMs = 5000): Promise<any> { // eslint-disable-line @typescript-eslint/no-explicit-any
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const i = this.messages.findIndex(match);
      if (i >= 0) return this.messages.splice(i, 1)[0];
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`no matching message; got ${JSON.stringify(this.messages).slice(0, 500)}`);
      await new Promise<void>((res) => {
        const t = setTimeout(res, left);
        this.waiters.push(() => {
          clearTimeout(t);
          res();
        });
      });
    }
  }

  async waitClose(timeoutMs = 5000): Promise<number> {
    const deadline = Date.now() + timeoutMs;
    while (this.closeCode === null) {
      if (Date.now() > deadline) throw new Error('socket did not close');
      await new Promise<void>((res) => {
        const t = setTimeout(res, 50);
        this.waiters.push(() => {
          clearTimeout(t);
          res();
        });
      });
    }
    return this.closeCode;
  }

  close(): void {
    this.ws.close(1000, 'done');
  }

  private wake(): void {
    const w = this.waiters;
    this.waiters = [];
    for (const f of w) f();
  }
}

export async function ticket(server: TestServer, account: Account): Promise<string> {
  const res = await call(server, account, 'POST', '/api/v2/auth/ws-ticket');
  if (res.status !== 200) throw new Error(`ticket: ${res.status}`);
  return res.body.ticket as string;
}

/** Opens a socket with a new ticket; rejects with the refusal's status code. */
export async function openSocket(server: TestServer, account: Account, clientId: string, query?: string): Promise<TestSocket> {
  const q = query ?? `clientId=${clientId}&v=2&ticket=${encodeURIComponent(await ticket(server, account))}`;
  const ws = new WebSocket(`ws://127.0.0.1:${server.port}/ws/sync?${q}`);
  const socket = new TestSocket(ws);
  await new Promise<void>((res, rej) => {
    ws.once('open', () => res());
    ws.once('unexpected-response', (_req, r) => rej(new Error(`refused ${r.statusCode}`)));
    ws.once('error', rej);
  });
  return socket;
}
