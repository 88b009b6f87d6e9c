import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createInvite, startServer, type TestServer } from '../../server/test/harness';
import { revokeToken, signIn } from './account-api';

let server: TestServer;
beforeAll(async () => {
  server = await startServer();
});
afterAll(async () => {
  await server?.stop();
});

const pull = (token: string, vault: string) => fetch(server.url + '/api/v2/sync?since=0', { headers: { 'X-Zelvaquip-Vault': vault, Authorization: 'Bearer ' + token } });

describe('signing in against the server', () => {
  it('registers with an invite, signs in again on a second device, and revokes only the signed-out token', async () => {
    const invite = await createInvite(server.dataDir);
    const first = await signIn(fetch, server.url + '/', 'register', 'lin@example.test', 'secret words', invite);
    const second = await signIn(fetch, server.url, 'login', 'lin@example.test', 'secret words', '');
    expect(second.vaultId).toBe(first.vaultId);
    revokeToken(fetch, server.url, first.vaultId, first.token);
    await expect.poll(async () => (await pull(first.token, first.vaultId)).status).toBe(401);
    expect((await pull(second.token, second.vaultId)).status).toBe(200);
  });

  it.each<[string, () => Promise<unknown>, RegExp]>([
    ['a wrong password shows the server\'s sentence', () => signIn(fetch, server.url, 'login', 'nobody@example.test', 'wrong', ''), /./],
    ['a used invite code is refused', async () => {
      const invite = await createInvite(server.dataDir);
      await signIn(fetch, server.url, 'register', 'once@example.test', 'secret words', invite);
      return signIn(fetch, server.url, 'register', 'twice@example.test', 'secret words', invite);
    }, /./],
    ['no server there gives the network\'s message', () => signIn(fetch, 'http://127.0.0.1:9', 'login', 'a@example.test', 'x', ''), /./],
    ['an answer without a vault is "Auth failed (200)"', () => signIn(async () => new Response('{"token":"t"}', { status: 200 }), server.url, 'login', 'a@example.test', 'x', ''), /^Auth failed \(200\)$/],
  ])('%s', async (_name, attempt, message) => {
    await expect(attempt()).rejects.toThrow(message);
  });
});
