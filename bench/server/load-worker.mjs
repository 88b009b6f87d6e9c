/* global process, performance, fetch, setTimeout */
// One client process of the sync server benchmark. It opens its sockets
// (each one device editing one note), reports "ready", and on "go" sends
// single-character inserts at random positions, one in flight per socket,
// recording the acknowledgement latency of those sent after the warm-up.
// Only text lengths are tracked: every operation inserts one character.
import { createInterface } from 'node:readline';
import WebSocket from 'ws';

const config = JSON.parse(process.argv[2]);
const { url, port, clients, warmupMs, measureMs, idle } = config;

function headers(account) {
  return { Authorization: `Bearer ${account.token}`, 'X-Zelvaquip-Vault': account.vaultId };
}

async function ticket(account) {
  const res = await fetch(`${url}/api/v2/auth/ws-ticket`, { method: 'POST', headers: headers(account) });
  if (res.status !== 200) throw new Error(`ticket: ${res.status}`);
  return (await res.json()).ticket;
}

const sockets = [];
let phase = 'setup';
let measureStart = 0;
const latencies = [];
let ackedInWindow = 0;
let resyncs = 0;
const ackedRevs = {};

async function open(client, index) {
  const t = await ticket(client.account);
  const ws = new WebSocket(`ws://127.0.0.1:${port}/ws/sync?clientId=w${process.pid}c${index}&v=2&ticket=${t}`);
  const s = { ws, noteId: client.noteId, rev: client.rev, length: client.length, sentAt: 0, inFlight: false };
  await new Promise((res, rej) => {
    ws.once('open', res);
    ws.once('error', rej);
  });
  ws.on('error', () => {});
  ws.on('message', (data) => {
    const m = JSON.parse(data.toString());
    if (m.noteId !== s.noteId) return;
    if (m.type === 'ack') {
      const now = performance.now();
      s.rev = m.rev;
      s.length += 1;
      s.inFlight = false;
      if (config.recordRevs) (ackedRevs[s.noteId] ??= []).push(m.rev);
      if (phase === 'measure' && s.sentAt >= measureStart) {
        latencies.push(now - s.sentAt);
        ackedInWindow++;
      }
      send(s);
    } else if (m.type === 'op') {
      if (m.rev === s.rev + 1) {
        s.rev = m.rev;
        s.length += 1;
      }
    } else if (m.type === 'resync') {
      resyncs++;
    }
  });
  sockets.push(s);
}

function send(s) {
  if (phase !== 'warmup' && phase !== 'measure') return;
  if (s.ws.readyState !== WebSocket.OPEN || s.inFlight) return;
  const at = Math.floor(Math.random() * (s.length + 1));
  const op = at > 0 ? [at, String.fromCharCode(97 + Math.floor(Math.random() * 26))] : ['a'];
  s.inFlight = true;
  s.sentAt = performance.now();
  s.ws.send(JSON.stringify({ type: 'op', noteId: s.noteId, baseRev: s.rev, op }));
}

for (let i = 0; i < clients.length; i += 20) {
  await Promise.all(clients.slice(i, i + 20).map((c, j) => open(c, i + j)));
}
process.stdout.write('ready\n');

const input = createInterface({ input: process.stdin });
input.on('line', (line) => {
  if (line !== 'go') return;
  if (idle) return;
  phase = 'warmup';
  for (const s of sockets) send(s);
  setTimeout(() => {
    phase = 'measure';
    measureStart = performance.now();
    setTimeout(finish, measureMs);
  }, warmupMs);
});
input.on('close', () => finish());

let finished = false;
function finish() {
  if (finished) return;
  finished = true;
  phase = 'done';
  const result = { acked: ackedInWindow, latencies, resyncs, ackedRevs };
  process.stdout.write(JSON.stringify(result) + '\n', () => {
    for (const s of sockets) s.ws.terminate();
    process.exit(0);
  });
}
