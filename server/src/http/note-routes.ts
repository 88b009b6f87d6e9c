import { readPush } from '../notes/note-input';
import { HttpError, readJson, sendJson } from './request';
import type { Route } from './context';

// Pull, history and push of notes. A push answers exactly 200 on acceptance
// and 409 with the stored note otherwise.

function readSince(value: string | null): number {
  if (value === null || value === '') return 0;
  if (!/^\d{1,15}$/.test(value)) throw new HttpError(400, 'Expected a number in since.');
  return Number(value);
}

export const noteRoutes: Route[] = [
  {
    method: 'GET',
    path: '/api/v2/sync',
    guarded: true,
    handle: async (x, s) => {
      const vaultId = x.holder.vaultId;
      if (x.url.searchParams.get('history') === '1') {
        sendJson(x.res, 200, { history: await s.notes.history(vaultId) });
        return;
      }
      const since = readSince(x.url.searchParams.get('since'));
      const [pulled, preferences] = await Promise.all([s.notes.pull(vaultId, since), s.prefs.get(vaultId)]);
      sendJson(x.res, 200, preferences ? { ...pulled, preferences } : pulled);
    },
  },
  {
    method: 'POST',
    path: '/api/v2/notes',
    guarded: true,
    handle: async (x, s) => {
      const input = readPush(await readJson(x.req));
      if (typeof input === 'string') throw new HttpError(400, input);
      const vaultId = x.holder.vaultId;
      const result = await s.notes.push(vaultId, input);
      if (result.kind === 'conflict') {
        sendJson(x.res, 409, { remote: result.remote });
        return;
      }
      sendJson(x.res, 200, { note: result.note });
      // Live sockets take the push as one more revision, or drop the note's
      // live state when it was deleted.
      if (result.op) s.hub.relay(vaultId, { type: 'op', noteId: result.note.id, rev: result.note.rev, op: result.op });
      else s.hub.relay(vaultId, { type: 'resync', noteId: result.note.id });
    },
  },
];
