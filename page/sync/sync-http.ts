/**
 * The sync server's origin as the client talks to it: every call carries the
 * vault header and, when configured, the bearer token. The `fetch` seam lets
 * the client run wherever a fetch exists (page, worker, Node tests).
 */
export type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

export interface SyncServer {
  /** Origin without trailing "/". */
  readonly url: string;
  readonly vaultKey: string;
  readonly token?: string;
  readonly fetch: Fetch;
}

/** The headers of every call; JSON bodies add their content type. */
export function syncHeaders(server: SyncServer, json: boolean): Record<string, string> {
  const headers: Record<string, string> = { 'X-Zelvaquip-Vault': server.vaultKey };
  if (server.token) headers.Authorization = 'Bearer ' + server.token;
  if (json) headers['Content-Type'] = 'application/json';
  return headers;
}

export function getJson(server: SyncServer, path: string): Promise<Response> {
  return server.fetch(server.url + path, { method: 'GET', headers: syncHeaders(server, false) });
}

export function postJson(server: SyncServer, path: string, body: unknown, keepalive = false): Promise<Response> {
  return server.fetch(server.url + path, { method: 'POST', headers: syncHeaders(server, true), body: JSON.stringify(body), keepalive });
}

/** The answer's JSON, or undefined when the body is not JSON (the caller's validation then refuses it). */
export async function readJson(response: Response): Promise<unknown> {
  try {
    return (await response.json()) as unknown;
  } catch {
    return undefined;
  }
}

export function isOk(response: Response): boolean {
  return response.status >= 200 && response.status < 300;
}
