/* global process, console, setTimeout, performance */
// The sync server on PostgreSQL with 1, 2 and 4 server processes, against
// SQLite on one process (loopback only; a few minutes). PostgreSQL runs from
// the Debian package in a temporary cluster with fsync on, so its commits
// are as durable as SQLite's flushed log.
//
//   live  100 notes x 10 clients (1,000 sockets; one vault per note), each
//         client on process (note + client) mod N, so every note is edited
//         through every process: acknowledged ops/s and ack latency
//   rest  100 concurrent writers pushing their own notes, spread over the
//         processes: pushes/s and latency
//
// Usage: node bench/server-pg.mjs [sqlite pg1 pg2 pg4]   (default: all)
// ZQ_BENCH_SAME_PROCESS=1 puts all clients of a note on one process instead,
// to tell the cost of notes edited through several processes apart.
import { existsSync } from 'node:fs';
import { startCluster } from '../server/test/pg-cluster.mjs';
import {
  SERVER_BIN,
  cpuSeconds,
  freshDataDir,
  initialText,
  ms,
  newNoteId,
  percentiles,
  push,
  registerMany,
  removeDataDir,
  startServer,
} from './server/bench-lib.mjs';
import { seedNotes, startWorkers, tally } from './server/workers.mjs';

const WORKERS = 10;
const NOTES = 100;
const CLIENTS_PER_NOTE = 10;
const WARMUP_MS = 2000;
const MEASURE_MS = 8000;
const REST_WRITERS = 100;
const REST_MS = 5000;

const SETUPS = [
  { name: 'sqlite', label: 'SQLite, 1 process', processes: 1, postgres: false },
  { name: 'pg1', label: 'PostgreSQL, 1 process', processes: 1, postgres: true },
  { name: 'pg2', label: 'PostgreSQL, 2 processes', processes: 2, postgres: true },
  { name: 'pg4', label: 'PostgreSQL, 4 processes', processes: 4, postgres: true },
];
const only = new Set(process.argv.slice(2).map((s) => s.toLowerCase()));

if (!existsSync(SERVER_BIN)) {
  console.error('server-pg: build the server first (make server)');
  process.exit(1);
}

const totalCpu = (servers) => servers.reduce((n, s) => n + cpuSeconds(s.proc.pid), 0);
const line = (p) => `p50 ${ms(p.p50)}, p95 ${ms(p.p95)}, p99 ${ms(p.p99)}, max ${ms(p.max)}`;

async function liveLoad(servers, accounts) {
  const notes = await seedNotes(servers, accounts);
  const shares = Array.from({ length: WORKERS }, () => []);
  notes.forEach((note, n) => {
    for (let c = 0; c < CLIENTS_PER_NOTE; c++) {
      const at = process.env.ZQ_BENCH_SAME_PROCESS ? n : n + c;
      shares[c % WORKERS].push({ ...note, port: servers[at % servers.length].port });
    }
  });
  const workers = await startWorkers(shares, { url: servers[0].url, port: servers[0].port, warmupMs: WARMUP_MS, measureMs: MEASURE_MS });
  workers.go();
  await new Promise((r) => setTimeout(r, WARMUP_MS));
  const cpuBefore = totalCpu(servers);
  const results = await workers.results();
  const cpu = totalCpu(servers) - cpuBefore;
  workers.stop();
  const { acked, resyncs, p } = tally(results);
  return { rate: acked / (MEASURE_MS / 1000), p, cpuPerK: (cpu / acked) * 1000, resyncs };
}

async function restLoad(servers, accounts) {
  const latencies = [];
  let conflicts = 0;
  const deadline = performance.now() + REST_MS;
  await Promise.all(
    Array.from({ length: REST_WRITERS }, async (_v, w) => {
      const account = accounts[w % accounts.length];
      const server = servers[w % servers.length];
      const id = newNoteId();
      let rev = 0;
      let text = initialText();
      while (performance.now() < deadline) {
        text += 'x';
        const t = performance.now();
        const res = await push(server, account, id, rev, text);
        latencies.push(performance.now() - t);
        if (res.status === 409) conflicts++;
        else if (res.status !== 200) throw new Error(`push ${res.status}`);
        else rev = res.body.note.rev;
      }
    }),
  );
  return { rate: latencies.length / (REST_MS / 1000), p: percentiles(latencies), conflicts };
}

const cluster = SETUPS.some((s) => s.postgres && (only.size === 0 || only.has(s.name))) ? await startCluster({ durable: true }) : null;
const rows = [];
try {
  for (const setup of SETUPS) {
    if (only.size && !only.has(setup.name)) continue;
    const dataDir = freshDataDir();
    const env = setup.postgres ? { ZQ_SERVER_DATABASE_URL: await cluster.createDatabase(setup.name) } : {};
    const servers = [];
    try {
      for (let i = 0; i < setup.processes; i++) servers.push(await startServer(dataDir, env));
      const accounts = await registerMany(servers[0], NOTES);
      const live = await liveLoad(servers, accounts);
      console.log(
        `${setup.label}: live ${live.rate.toFixed(0)} acknowledged ops/s; ack latency ${line(live.p)}; ` +
          `server CPU ${live.cpuPerK.toFixed(3)} s per 1,000 ops; resyncs ${live.resyncs}`,
      );
      const rest = await restLoad(servers, accounts);
      console.log(`${setup.label}: REST ${rest.rate.toFixed(0)} pushes/s (${REST_WRITERS} writers); latency ${line(rest.p)}; conflicts ${rest.conflicts}`);
      rows.push({ setup, live, rest });
    } finally {
      await Promise.all(servers.map((s) => s.stop()));
      removeDataDir(dataDir);
    }
  }
} finally {
  await cluster?.stop();
}

console.log('\n| setup | live ops/s | ack p50 / p95 / p99 | REST pushes/s | push p50 / p95 / p99 |');
console.log('|---|---|---|---|---|');
for (const { setup, live, rest } of rows) {
  console.log(
    `| ${setup.label} | ${live.rate.toFixed(0)} | ${ms(live.p.p50)} / ${ms(live.p.p95)} / ${ms(live.p.p99)} | ` +
      `${rest.rate.toFixed(0)} | ${ms(rest.p.p50)} / ${ms(rest.p.p95)} / ${ms(rest.p.p99)} |`,
  );
}
