import { readPreferencesChange } from '../prefs/preferences';
import { HttpError, readJson, sendJson } from './request';
import type { Route } from './context';

export const preferenceRoutes: Route[] = [
  {
    method: 'POST',
    path: '/api/preferences',
    guarded: true,
    handle: async (x, s) => {
      const change = readPreferencesChange(await readJson(x.req));
      if (typeof change === 'string') throw new HttpError(400, change);
      sendJson(x.res, 200, await s.prefs.change(x.holder.vaultId, change));
    },
  },
];
