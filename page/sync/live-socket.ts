import { isOk, readJson, syncHeaders, type SyncServer } from './sync-http';

/** `readyState` of an open socket, as the WebSocket interface numbers it. */
export const SOCKET_OPEN = 1;

/**
 * The part of a WebSocket the live channel uses; the page's WebSocket and
 * Node's `ws` both fit, and tests script their own.
 */
export interface LiveSocket {
  readonly readyState: number;
  send(data: string): void;
  close(code?: number, reason?: string): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

export type SocketFactory = (url: string) => LiveSocket;

/** The page's WebSocket, or null where none exists. */
export function defaultSocketFactory(): SocketFactory | null {
  const Socket = (globalThis as { WebSocket?: new (url: string) => LiveSocket }).WebSocket;
  return Socket ? (url) => new Socket(url) : null;
}

/**
 * "/ws/sync" on the server's origin, "wss:" for a TLS origin; the client id,
 * the protocol version, and the ticket (with a token) or the vault key.
 */
export function liveSocketUrl(server: SyncServer, clientId: string, ticket: string | null): string {
  const url = new URL('/ws/sync', server.url + '/');
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  url.searchParams.set('clientId', clientId);
  url.searchParams.set('v', '2');
  if (ticket !== null) url.searchParams.set('ticket', ticket);
  else url.searchParams.set('vault', server.vaultKey);
  return url.toString();
}

/**
 * A single-use ticket that lets the socket open without the bearer token
 * in its URL; null when the server gives none (the caller treats that like
 * a closed socket). Never called without a token.
 */
export async function fetchTicket(server: SyncServer): Promise<string | null> {
  const response = await server.fetch(server.url + '/api/v2/auth/ws-ticket', { method: 'POST', headers: syncHeaders(server, false) });
  if (!isOk(response)) return null;
  const body = await readJson(response);
  const ticket = typeof body === 'object' && body !== null ? (body as { ticket?: unknown }).ticket : undefined;
  return typeof ticket === 'string' && ticket !== '' ? ticket : null;
}
