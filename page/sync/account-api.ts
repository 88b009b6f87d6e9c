import type { Fetch } from './sync-http';

export interface SignedIn {
  token: string;
  vaultId: string;
}

/**
 * Signs in or registers at `origin`. Resolves with the account's token and
 * vault, or rejects with the sentence to show: the server's own error, or
 * "Auth failed (code)", or the network's message.
 */
export async function signIn(fetchFn: Fetch, origin: string, mode: 'login' | 'register', email: string, password: string, inviteCode: string): Promise<SignedIn> {
  const body: Record<string, string> = { email, password };
  if (mode === 'register') body.inviteCode = inviteCode;
  let response: Response;
  try {
    response = await fetchFn(origin.replace(/\/+$/, '') + '/api/auth/' + mode, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
  } catch (error) {
    throw new Error(error instanceof Error && error.message ? error.message : 'Network error');
  }
  let answer: Record<string, unknown> = {};
  try {
    const parsed: unknown = await response.json();
    if (typeof parsed === 'object' && parsed !== null) answer = parsed as Record<string, unknown>;
  } catch {
    // A body that is not JSON carries nothing usable.
  }
  const ok = response.status >= 200 && response.status < 300;
  if (ok && typeof answer.token === 'string' && answer.token && typeof answer.vaultId === 'string' && answer.vaultId) {
    return { token: answer.token, vaultId: answer.vaultId };
  }
  throw new Error(typeof answer.error === 'string' && answer.error ? answer.error : 'Auth failed (' + response.status + ')');
}

/** Revokes the token on the server; best effort, never rejects, and nobody waits for it. */
export function revokeToken(fetchFn: Fetch, origin: string, vaultKey: string, token: string): void {
  try {
    void fetchFn(origin.replace(/\/+$/, '') + '/api/auth/logout', {
      method: 'POST',
      headers: { 'X-Zelvaquip-Vault': vaultKey, Authorization: 'Bearer ' + token },
      keepalive: true,
    }).catch(() => undefined);
  } catch {
    // Signing out goes on regardless.
  }
}
