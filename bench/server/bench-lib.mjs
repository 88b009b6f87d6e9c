/* global process, console, crypto, fetch */
// Helpers of the sync server benchmark: the built server as a child process
// with a fresh data folder, accounts and notes over REST, and the server
// process's memory and CPU from /proc.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const SERVER_BIN = join(ROOT, 'build', 'zelvaquip-server');
const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

export function freshDataDir() {
  return mkdtempSync(join(tmpdir(), 'zq-server-bench-'));
}

export function removeDataDir(dir) {
  rmSync(dir, { recursive: true, force: true });
}

/** Starts the server on a free loopback port; its log is read and dropped. */
export async function startServer(dataDir) {
  const proc = spawn(process.execPath, [...(process.env.ZQ_BENCH_SERVER_FLAGS ?? '').split(' ').filter(Boolean), SERVER_BIN, 'serve'], {
    env: { ...process.env, ZQ_SERVER_LISTEN: '127.0.0.1:0', ZQ_SERVER_DATA: dataDir },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let stopping = false;
  const exited = new Promise((res) =>
    proc.on('exit', (code, signal) => {
      if (!stopping) console.error(`server-load: the server exited unexpectedly (${code ?? signal})`);
      res(code ?? signal);
    }),
  );
  const port = await new Promise((res, rej) => {
    let buffer = '';
    proc.stdout.on('data', (chunk) => {
      if (buffer === null) return;
      buffer += chunk.toString();
      const m = / listening .*port=(\d+)/.exec(buffer);
      if (m) {
        buffer = null;
        res(Number(m[1]));
      }
    });
    exited.then((code) => rej(new Error(`server exited: ${code}`)));
  });
  return {
    proc,
    port,
    expectExit: () => {
      stopping = true;
    },
    url: `http://127.0.0.1:${port}`,
    dataDir,
    exited,
    async stop(signal = 'SIGTERM') {
      stopping = true;
      if (proc.exitCode === null && proc.signalCode === null) proc.kill(signal);
      return exited;
    },
  };
}

export function invites(dataDir, count) {
  const out = execFileSync(SERVER_BIN, ['invite', String(count)], { env: { ...process.env, ZQ_SERVER_DATA: dataDir } });
  return out.toString().trim().split('\n');
}

let counter = 0;
export async function registerMany(server, count) {
  const codes = invites(server.dataDir, count);
  const accounts = [];
  // A few at a time: password hashing is deliberately slow.
  for (let i = 0; i < count; i += 8) {
    const batch = codes.slice(i, i + 8).map(async (inviteCode) => {
      const email = `bench${++counter}@example.test`;
      const res = await fetch(`${server.url}/api/auth/register`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ email, password: 'bench-password', inviteCode }),
      });
      if (res.status !== 200) throw new Error(`register: ${res.status}`);
      return res.json();
    });
    accounts.push(...(await Promise.all(batch)));
  }
  return accounts;
}

export function headers(account) {
  return {
    Authorization: `Bearer ${account.token}`,
    'X-Zelvaquip-Vault': account.vaultId,
    'Content-Type': 'application/json',
  };
}

export function newNoteId() {
  const hex = [...crypto.getRandomValues(new Uint8Array(16))].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-7${hex.slice(13, 16)}-${'89ab'[parseInt(hex[16], 16) & 3]}${hex.slice(17, 20)}-${hex.slice(20, 32)}`;
}

export async function push(server, account, id, baseRev, content) {
  const res = await fetch(`${server.url}/api/v2/notes`, {
    method: 'POST',
    headers: headers(account),
    body: JSON.stringify({ id, baseRev, title: '', content, updatedAt: Date.now(), deletedAt: null, explicitDelete: false }),
  });
  const body = await res.json();
  return { status: res.status, body };
}

export async function pull(server, account, since = 0) {
  const res = await fetch(`${server.url}/api/v2/sync?since=${since}`, { headers: headers(account) });
  if (res.status !== 200) throw new Error(`pull: ${res.status}`);
  return res.json();
}

export function initialText(length = 1000) {
  const words = 'the quick brown fox jumps over a lazy dog while turtles write notes\n'.split(' ');
  let text = '';
  for (let i = 0; text.length < length; i++) text += words[i % words.length] + ' ';
  return text.slice(0, length);
}

/** Resident memory of a process in bytes. */
export function rssBytes(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) * 1024 : NaN;
}

/** User plus system CPU seconds a process has used. */
export function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
}

export function percentiles(samples) {
  const sorted = Float64Array.from(samples).sort();
  const at = (p) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] : NaN);
  return { p50: at(50), p95: at(95), p99: at(99), max: sorted.length ? sorted[sorted.length - 1] : NaN };
}

export const ms = (x) => (Number.isFinite(x) ? `${x.toFixed(1)} ms` : 'n/a');
