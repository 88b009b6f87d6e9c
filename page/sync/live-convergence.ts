// Three devices typing into one note over the live channel through the real
// server: random edits with emoji and line breaks at random moments, random
// delays, dropped connections and one server restart. Shared by the test
// (a few hundred edits) and the benchmark script (a longer run).
import { call, noteId, pushNote, register, startServer, type Account, type TestServer } from '../../server/test/harness';
import { mulberry32, sleep, until } from '../../server/test/random-edits';
import type { Position } from '../editor/model/position';
import { LiveDevice } from './live-device';

export interface ConvergenceResult {
  /** Each device's text, then the server's, then a fresh device's after one pass. */
  texts: string[];
  /** Characters typed and deleted by nobody, missing from the note and from every conflict copy. */
  missing: string[];
  /** The same, missing from the note itself (kept in a conflict copy instead). */
  inCopies: number;
  /** Notes beside the typed one on the server (conflict copies). */
  otherNotes: number;
  edits: number;
  revisions: number;
}

const EXTRAS = ['', '', '😀', '👍🏽', '\n', '\n\n', ' é'];

/** Code units to an editor position. */
function positionAt(text: string, offset: number): Position {
  const before = text.slice(0, offset);
  const line = before.split('\n').length - 1;
  return { line, col: offset - (before.lastIndexOf('\n') + 1) };
}

/** Offsets of code point boundaries, so no edit splits a surrogate pair. */
function boundaries(text: string): number[] {
  const out = [0];
  for (const p of text) out.push(out[out.length - 1] + p.length);
  return out;
}

/**
 * Runs the typing. `server` is restarted once, halfway, on the same port
 * and data folder; the caller stops whatever server is current through the
 * returned `server` getter.
 */
export async function runConvergence(first: TestServer, seed: number, editsPerDevice: number, faults = { drops: true, restart: true }): Promise<ConvergenceResult & { server: TestServer }> {
  let server = first;
  const account: Account = await register(server);
  const id = noteId();
  const start = 'Start 🐢\nline two';
  if ((await pushNote(server, account, id, 0, start)).status !== 200) throw new Error('first push refused');
  const devices = [0, 1, 2].map(() => new LiveDevice(server, account, id, ''));
  await until(() => devices.every((d) => d.client.isLive() && d.editor.getText() === start), 'devices live on the note', 20_000);

  // Every typed character is unique to its device and edit; a deletion
  // records what it removed, so whatever nobody deleted must survive.
  const typed = new Set<string>();
  const deleted = new Set<string>();
  let restarted = false;
  let restarting: Promise<void> | null = null;
  let edits = 0;
  const restartAt = Math.floor((editsPerDevice * devices.length) / 2);

  const restart = async (): Promise<void> => {
    await server.stop();
    server = await startServer(server.dataDir, { ZQ_SERVER_LISTEN: `127.0.0.1:${server.port}` });
  };

  await Promise.all(
    devices.map(async (device, index) => {
      const random = mulberry32(seed * 1000 + index);
      let next = 0x4e00 + index * 0x1000;
      for (let step = 0; step < editsPerDevice; step++) {
        if (faults.restart && !restarted && edits >= restartAt) {
          restarted = true;
          restarting = restart();
        }
        if (restarting) await restarting;
        // Typing goes live only on an open channel; while it is down, a user
        // would wait for the connection to come back.
        await until(() => device.client.isLive(), `device ${index} live again`, 60_000);
        if (random() < 0.02 && faults.drops) {
          device.dropConnection();
          await sleep(random() * 20);
          continue;
        }
        const editor = device.editor;
        const text = editor.getText();
        const offsets = boundaries(text);
        const at = offsets[Math.floor(random() * offsets.length)];
        if (text.length > 0 && random() < 0.3) {
          const i = offsets.indexOf(at);
          const end = offsets[Math.min(offsets.length - 1, i + 1 + Math.floor(random() * 4))];
          if (end > at) {
            for (const c of text.slice(at, end)) deleted.add(c);
            editor.selectTouchRange({ anchor: positionAt(text, at), head: positionAt(text, end) });
            editor.handleBackspace(false, false);
          }
        } else {
          const mark = String.fromCodePoint(next++);
          typed.add(mark);
          editor.selectTouchRange({ anchor: positionAt(text, at), head: positionAt(text, at) });
          editor.handleTextInput(mark + EXTRAS[Math.floor(random() * EXTRAS.length)]);
        }
        edits++;
        await sleep(random() < 0.4 ? 0 : random() * 15);
      }
    }),
  );

  const settled = async (): Promise<string> => {
    const pulled = await call(server, account, 'GET', '/api/v2/sync?since=0');
    return (pulled.body.notes as { id: string; content: string }[]).find((n) => n.id === id)!.content;
  };
  let serverText = '';
  await until(() => devices.every((d) => !d.client.live!.busy(id) && !d.dirty), 'every edit acknowledged and saved', 60_000);
  // Passes bring whatever the live channel handed back to REST.
  for (let round = 0; round < 20; round++) {
    for (const d of devices) await d.client.syncNow();
    serverText = await settled();
    if (devices.every((d) => d.editor.getText() === serverText && !d.dirty && !d.client.live!.busy(id))) break;
    await sleep(100);
  }
  const pulled = await call(server, account, 'GET', '/api/v2/sync?since=0');
  const notes = pulled.body.notes as { id: string; rev: number; content: string; deletedAt: number | null }[];
  const everything = notes.filter((n) => n.deletedAt == null).map((n) => n.content).join('\n');
  const fresh = new LiveDevice(server, account, id, '');
  await fresh.client.syncNow();
  const freshText = (await fresh.store.readNote(id))?.content ?? '';
  for (const d of [...devices, fresh]) d.stop();
  const kept = [...typed].filter((c) => !deleted.has(c));
  const missing = kept.filter((c) => !everything.includes(c));
  return {
    server,
    texts: [...devices.map((d) => d.editor.getText()), serverText, freshText],
    missing,
    inCopies: kept.filter((c) => !serverText.includes(c)).length - missing.length,
    otherNotes: notes.filter((n) => n.id !== id && n.deletedAt == null).length,
    edits,
    revisions: notes.find((n) => n.id === id)!.rev,
  };
}
