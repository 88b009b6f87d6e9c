// The live channel through the real server on loopback, with the real
// editor model, shell link and sync client on each device (Node, no view:
// the figures leave out the frame the browser takes to paint).
//
//   keystroke   one key on one device until the other device's editor holds
//               it: median and p95 (the limit is a frame plus the server's
//               durable write)
//   10 typists  10 devices typing into one note for 10 s: acknowledged
//               operations per second and the server's CPU per operation
//   convergence three devices, 300 edits each, with dropped connections
//               and a server restart (the test runs fewer)
//
// Usage: npx vitest bench --run bench/live-channel.bench.ts
// (ZQ_BENCH_TYPING_S and ZQ_BENCH_EDITS change the run lengths).
import 'fake-indexeddb/auto';
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, bench, describe } from 'vitest';
import { noteId, pushNote, register, removeDataDir, startServer, type Account, type TestServer } from '../server/test/harness';
import { sleep, until } from '../server/test/random-edits';
import { runConvergence } from '../page/sync/live-convergence';
import { LiveDevice } from '../page/sync/live-device';

const TYPING_S = Number(process.env.ZQ_BENCH_TYPING_S ?? 10);
const EDITS = Number(process.env.ZQ_BENCH_EDITS ?? 300);
const ONCE = { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 };

let server: TestServer;
const figures: string[] = [];

function cpuSeconds(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

/** Devices on one new note, each live and showing its text. */
async function devicesOn(count: number): Promise<{ account: Account; id: string; devices: LiveDevice[] }> {
  const account = await register(server);
  const id = noteId();
  await pushNote(server, account, id, 0, 'Bench\n');
  const devices = Array.from({ length: count }, () => new LiveDevice(server, account, id, ''));
  await until(() => devices.every((d) => d.client.isLive() && d.editor.getText() === 'Bench\n'), 'devices live', 30_000);
  return { account, id, devices };
}

beforeAll(async () => {
  server = await startServer();
});

afterAll(async () => {
  await server?.stop();
  if (server) removeDataDir(server.dataDir);
  console.log(['', 'live channel:', ...figures.map((f) => '  ' + f)].join('\n'));
});

describe('live channel', () => {
  let pair: LiveDevice[] = [];
  const samples: number[] = [];
  let next = 0x4e00;

  bench(
    'keystroke to the other device',
    async () => {
      const [a, b] = pair;
      const mark = String.fromCodePoint(next++);
      const arrived = new Promise<void>((resolve) => {
        b.onText = () => {
          if (b.editor.getText().includes(mark)) resolve();
        };
      });
      const started = performance.now();
      a.editor.handleTextInput(mark);
      await arrived;
      samples.push(performance.now() - started);
      // Typing pace: the next key once this one is acknowledged.
      await until(() => !a.client.live!.busy(a.noteId), 'ack', 10_000);
    },
    {
      time: 5_000,
      setup: async () => {
        if (pair.length === 0) pair = (await devicesOn(2)).devices;
        samples.length = 0;
      },
      teardown: () => {
        if (samples.length === 0) return;
        const sorted = [...samples].sort((x, y) => x - y);
        // Warm-up and run each end here; the run's figure is the one kept.
        figures[0] = `keystroke to the other editor: median ${percentile(sorted, 50).toFixed(1)} ms, p95 ${percentile(sorted, 95).toFixed(1)} ms over ${sorted.length} keys`;
      },
    },
  );

  bench(
    '10 devices typing into one note',
    async () => {
      for (const d of pair) d.stop();
      const { account, id, devices } = await devicesOn(10);
      const revOf = async (): Promise<number> => {
        const res = await fetch(`${server.url}/api/v2/sync?since=0`, { headers: { 'X-Zelvaquip-Vault': account.vaultId, Authorization: `Bearer ${account.token}` } });
        const body = (await res.json()) as { notes: { id: string; rev: number }[] };
        return body.notes.find((n) => n.id === id)!.rev;
      };
      const startRev = await revOf();
      const startCpu = cpuSeconds(server.proc.pid!);
      const started = performance.now();
      const end = started + TYPING_S * 1000;
      let keys = 0;
      await Promise.all(
        devices.map(async (d) => {
          while (performance.now() < end) {
            const text = d.editor.getText();
            d.editor.selectTouchRange({ anchor: { line: 1, col: 0 }, head: { line: 1, col: 0 } });
            d.editor.handleTextInput(text.length % 40 === 39 ? '\n' : 'x');
            keys++;
            await sleep(5);
          }
        }),
      );
      await until(() => devices.every((d) => !d.client.live!.busy(id)), 'acknowledged', 30_000);
      const seconds = (performance.now() - started) / 1000;
      const ops = (await revOf()) - startRev;
      const cpu = cpuSeconds(server.proc.pid!) - startCpu;
      figures.push(
        `10 typists: ${keys} keys, ${ops} acknowledged operations in ${seconds.toFixed(1)} s = ${(ops / seconds).toFixed(0)} ops/s; ` +
          `server CPU ${((cpu / ops) * 1e6).toFixed(0)} µs per operation (${cpu.toFixed(2)} s)`,
      );
      const texts = new Set(devices.map((d) => d.editor.getText()));
      if (texts.size !== 1) figures.push('10 typists: the texts differ at the end');
      for (const d of devices) d.stop();
    },
    ONCE,
  );

  bench(
    'three devices converging through drops and a restart',
    async () => {
      const started = performance.now();
      const result = await runConvergence(server, 7, EDITS);
      server = result.server;
      const same = new Set(result.texts).size === 1;
      figures.push(
        `convergence: ${result.edits} edits, ${result.revisions} revisions in ${((performance.now() - started) / 1000).toFixed(1)} s; ` +
          `${same ? 'all texts equal' : 'TEXTS DIFFER'}; ${result.missing.length} characters lost; ` +
          `${result.inCopies} kept in ${result.otherNotes} conflict copies`,
      );
    },
    ONCE,
  );
});
