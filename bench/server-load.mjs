/* global process, console, setTimeout, performance, global */
// Load benchmark of the sync server (loopback only; about two minutes).
// The server runs in its own process; clients run in 10 other processes.
// Every note starts with 1,000 characters; clients send single-character
// inserts at random positions with one operation in flight each.
//
//   A  10 clients typing into one note: 2 s warm-up, 10 s measured
//   B  100 notes with 10 clients each (1,000 sockets; one vault per note,
//      since a vault's sockets all hear each other's operations)
//   C  1,000 idle sockets: resident memory per socket, idle CPU
//   D  SIGKILL after 3 s of load A, restart: acknowledged operations lost
//   plus CPU seconds per 1,000 operations, REST push and pull latency and a
//   pull of 10,000 notes.
//
// Usage: node bench/server-load.mjs [A B C D rest]   (default: all)
import { existsSync } from 'node:fs';
import {
  SERVER_BIN,
  cpuSeconds,
  freshDataDir,
  initialText,
  ms,
  newNoteId,
  percentiles,
  pull,
  push,
  registerMany,
  removeDataDir,
  rssBytes,
  startServer,
} from './server/bench-lib.mjs';
import { seedNotes, startWorkers, tally } from './server/workers.mjs';

const WORKERS = 10;
const only = new Set(process.argv.slice(2).map((s) => s.toUpperCase()));
const wanted = (name) => only.size === 0 || only.has(name);

if (!existsSync(SERVER_BIN)) {
  console.error('server-load: build the server first (make server)');
  process.exit(1);
}

function summarise(name, results, seconds, cpu) {
  const { acked, resyncs, p } = tally(results);
  const rate = acked / seconds;
  console.log(
    `${name}: ${rate.toFixed(0)} acknowledged ops/s; ack latency p50 ${ms(p.p50)}, p95 ${ms(p.p95)}, p99 ${ms(p.p99)}, max ${ms(p.max)}; ` +
      `server CPU ${((cpu / acked) * 1000).toFixed(3)} s per 1,000 ops; resyncs ${resyncs}`,
  );
  return { rate, ...p };
}

async function typingLoad(name, accountsCount, clientsPerNote, measureMs = 10_000) {
  const dataDir = freshDataDir();
  const server = await startServer(dataDir);
  try {
    const accounts = await registerMany(server, accountsCount);
    const notes = await seedNotes([server], accounts);
    // Worker w runs client w of every note, so each note's clients sit in
    // different processes.
    const shares = Array.from({ length: WORKERS }, () => []);
    for (const note of notes) for (let c = 0; c < clientsPerNote; c++) shares[c % WORKERS].push(note);
    const workers = await startWorkers(shares, { url: server.url, port: server.port, warmupMs: 2000, measureMs });
    workers.go();
    await new Promise((r) => setTimeout(r, 2000));
    const cpuBefore = cpuSeconds(server.proc.pid);
    const results = await workers.results();
    const cpu = cpuSeconds(server.proc.pid) - cpuBefore;
    workers.stop();
    return summarise(name, results, measureMs / 1000, cpu);
  } finally {
    await server.stop();
    removeDataDir(dataDir);
  }
}

async function idleLoad() {
  const dataDir = freshDataDir();
  const server = await startServer(dataDir);
  try {
    const accounts = await registerMany(server, 10);
    const notes = await seedNotes([server], accounts);
    await new Promise((r) => setTimeout(r, 1000));
    global.gc?.();
    const before = rssBytes(server.proc.pid);
    const shares = Array.from({ length: WORKERS }, (_, w) => Array.from({ length: 100 }, () => notes[w]));
    const workers = await startWorkers(shares, { url: server.url, port: server.port, idle: true, warmupMs: 0, measureMs: 0 });
    await new Promise((r) => setTimeout(r, 3000));
    const after = rssBytes(server.proc.pid);
    const cpuStart = cpuSeconds(server.proc.pid);
    await new Promise((r) => setTimeout(r, 5000));
    const idleCpu = (cpuSeconds(server.proc.pid) - cpuStart) / 5;
    workers.stop();
    await workers.results();
    console.log(
      `C: 1,000 idle sockets: resident memory ${((after - before) / 1000 / 1024).toFixed(1)} KiB per socket ` +
        `(${(before / 1048576).toFixed(1)} MiB before, ${(after / 1048576).toFixed(1)} MiB after); idle CPU ${(idleCpu * 100).toFixed(2)}% of a core`,
    );
  } finally {
    await server.stop();
    removeDataDir(dataDir);
  }
}

async function crashLoad() {
  const dataDir = freshDataDir();
  let server = await startServer(dataDir);
  try {
    const [account] = await registerMany(server, 1);
    const [note] = await seedNotes([server], [account]);
    const shares = Array.from({ length: WORKERS }, () => [note]);
    const workers = await startWorkers(shares, { url: server.url, port: server.port, warmupMs: 0, measureMs: 60_000, recordRevs: true });
    workers.go();
    await new Promise((r) => setTimeout(r, 3000));
    server.expectExit();
    server.proc.kill('SIGKILL');
    await server.exited;
    workers.stop();
    const results = await workers.results();
    const acked = results.flatMap((r) => r.ackedRevs[note.noteId] ?? []);
    server = await startServer(dataDir);
    const pulled = await pull(server, account);
    const recovered = pulled.notes.find((n) => n.id === note.noteId);
    const lost = acked.filter((rev) => rev > recovered.rev).length;
    const expectedLength = 1000 + (recovered.rev - 1);
    console.log(
      `D: SIGKILL after 3 s of load A: ${acked.length} operations acknowledged (last revision ${Math.max(...acked)}), ` +
        `recovered revision ${recovered.rev}, text length ${recovered.content.length} (expected ${expectedLength}); ` +
        `acknowledged operations lost: ${lost}`,
    );
  } finally {
    await server.stop();
    removeDataDir(dataDir);
  }
}

async function restLoad() {
  const dataDir = freshDataDir();
  const server = await startServer(dataDir);
  try {
    const accounts = await registerMany(server, 10);
    // Ten concurrent writers pushing their own notes, one request at a time.
    const pushLatencies = [];
    const deadline = performance.now() + 5000;
    await Promise.all(
      accounts.map(async (account) => {
        const id = newNoteId();
        let rev = 0;
        let text = initialText();
        while (performance.now() < deadline) {
          text += 'x';
          const t = performance.now();
          const res = await push(server, account, id, rev, text);
          pushLatencies.push(performance.now() - t);
          if (res.status !== 200) throw new Error(`push ${res.status}`);
          rev = res.body.note.rev;
        }
      }),
    );
    const p = percentiles(pushLatencies);
    console.log(
      `REST push (10 concurrent writers, 1,000-character notes): ${(pushLatencies.length / 5).toFixed(0)}/s; ` +
        `p50 ${ms(p.p50)}, p95 ${ms(p.p95)}, p99 ${ms(p.p99)}`,
    );

    const [big] = accounts;
    const ids = Array.from({ length: 10_000 }, () => newNoteId());
    for (let i = 0; i < ids.length; i += 100) {
      await Promise.all(ids.slice(i, i + 100).map((id) => push(server, big, id, 0, initialText())));
    }
    const pullLatencies = [];
    for (let i = 0; i < 200; i++) {
      const t = performance.now();
      await pull(server, accounts[1 + (i % 9)], 0);
      pullLatencies.push(performance.now() - t);
    }
    const q = percentiles(pullLatencies);
    console.log(`REST pull (a vault of 1 note): p50 ${ms(q.p50)}, p95 ${ms(q.p95)}, p99 ${ms(q.p99)}`);
    const full = [];
    let count = 0;
    for (let i = 0; i < 5; i++) {
      const t = performance.now();
      const body = await pull(server, big, 0);
      full.push(performance.now() - t);
      count = body.notes.length;
    }
    const f = percentiles(full);
    console.log(`REST pull of ${count} notes (about 10 MB of JSON): median ${ms(f.p50)}, max ${ms(f.max)}`);
  } finally {
    await server.stop();
    removeDataDir(dataDir);
  }
}

if (wanted('A')) {
  const a = await typingLoad('A (1 note, 10 clients)', 1, 10);
  console.log(`   goal: >= 3,000 ops/s and p99 <= 20 ms: ${a.rate >= 3000 && a.p99 <= 20 ? 'met' : 'not met'}`);
}
if (wanted('B')) {
  const b = await typingLoad('B (100 notes x 10 clients)', 100, 10);
  console.log(`   goal: >= 5,000 ops/s: ${b.rate >= 5000 ? 'met' : 'not met'}`);
}
if (wanted('C')) await idleLoad();
if (wanted('D')) await crashLoad();
if (wanted('REST')) await restLoad();
