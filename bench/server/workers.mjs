/* global process */
// The client side of the server load benchmarks: the notes the clients edit,
// and the load-worker processes that run the clients and report what they
// measured.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { ROOT, initialText, newNoteId, percentiles, push } from './bench-lib.mjs';

const WORKER = join(ROOT, 'bench', 'server', 'load-worker.mjs');

/**
 * One note of 1,000 characters per account, pushed to servers in turn, and
 * the entries a worker needs to edit it.
 */
export async function seedNotes(servers, accounts) {
  const notes = [];
  for (const [i, account] of accounts.entries()) {
    const id = newNoteId();
    const res = await push(servers[i % servers.length], account, id, 0, initialText());
    if (res.status !== 200) throw new Error(`push ${res.status}`);
    notes.push({ account, noteId: id, rev: res.body.note.rev, length: 1000 });
  }
  return notes;
}

/**
 * Starts one worker process per share of clients (config: the rest of the
 * worker's settings); resolves once all are connected. `go` starts the
 * measured run, `stop` closes the workers' input, `results` resolves with
 * each worker's report.
 */
export async function startWorkers(shares, config) {
  const workers = shares.map((clients) => {
    const proc = spawn(process.execPath, [WORKER, JSON.stringify({ ...config, clients })], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const lines = createInterface({ input: proc.stdout });
    const ready = new Promise((res, rej) => {
      lines.once('line', (l) => (l === 'ready' ? res() : rej(new Error(l))));
      proc.once('exit', (code) => rej(new Error(`worker exited ${code}`)));
    });
    const result = new Promise((res) => lines.on('line', (l) => l.startsWith('{') && res(JSON.parse(l))));
    return { proc, ready, result };
  });
  await Promise.all(workers.map((w) => w.ready));
  return {
    go: () => workers.forEach((w) => w.proc.stdin.write('go\n')),
    stop: () => workers.forEach((w) => w.proc.stdin.end()),
    results: () => Promise.all(workers.map((w) => w.result)),
  };
}

/** The workers' reports summed: acknowledged operations, resyncs, ack latency percentiles. */
export function tally(results) {
  return {
    acked: results.reduce((n, r) => n + r.acked, 0),
    resyncs: results.reduce((n, r) => n + r.resyncs, 0),
    p: percentiles(results.flatMap((r) => r.latencies)),
  };
}
