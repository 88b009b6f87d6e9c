import { readJsonObject, sendJson } from './request';
import type { Exchange, Route, Services } from './context';

// Registration, sign-in, sign-out and socket tickets. Sign-in answers
// {token, vaultId} or {error}; nothing here logs or echoes a secret.

async function signIn(x: Exchange, s: Services, mode: 'register' | 'login'): Promise<void> {
  const body = await readJsonObject(x.req);
  const result = mode === 'register' ? await s.accounts.register(body, x.address) : await s.accounts.login(body, x.address);
  if (result.ok) sendJson(x.res, 200, { token: result.token, vaultId: result.vaultId });
  else sendJson(x.res, result.status, { error: result.error });
}

export const authRoutes: Route[] = [
  { method: 'POST', path: '/api/auth/register', guarded: false, handle: (x, s) => signIn(x, s, 'register') },
  { method: 'POST', path: '/api/auth/login', guarded: false, handle: (x, s) => signIn(x, s, 'login') },
  {
    method: 'POST',
    path: '/api/auth/logout',
    guarded: true,
    handle: async (x, s) => {
      await s.accounts.logout(x.token);
      sendJson(x.res, 200, { ok: true });
    },
  },
  {
    method: 'POST',
    path: '/api/v2/auth/ws-ticket',
    guarded: true,
    handle: async (x, s) => {
      sendJson(x.res, 200, { ticket: s.tickets.issue({ accountId: x.holder.accountId, vaultId: x.holder.vaultId }) });
    },
  },
];
