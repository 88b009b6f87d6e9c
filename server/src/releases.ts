import type { IncomingMessage, ServerResponse } from 'node:http';

/** Answers requests for signed page updates; true when it answered. */
export async function handleReleaseRequest(
  _req: IncomingMessage,
  _res: ServerResponse,
  _url: URL,
  _releasesDir: string,
): Promise<boolean> {
  return false;
}
