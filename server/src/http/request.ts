import type { IncomingMessage, ServerResponse } from 'node:http';

// Reading bodies under a size cap and answering in JSON.

export const MAX_JSON_BODY = 16 * 1024 * 1024;
export const MAX_ASSET_BODY = 20 * 1024 * 1024;

/** Ends a request with `status` and {error}; thrown by handlers, answered by the router. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

/** How much of a refused body is still read (and dropped) so the client can see the answer. */
const DRAIN_LIMIT = 64 * 1024 * 1024;

/**
 * The whole body, or a 413 once it exceeds `limit`. A refused body is read
 * to its end and dropped before the 413 goes out, because a client that is
 * still sending would otherwise never see the answer; a body larger than
 * DRAIN_LIMIT beyond the cap has its connection cut instead.
 */
export function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const tooLarge = (): HttpError => new HttpError(413, 'Request body is too large.');
    const declared = Number(req.headers['content-length']);
    if (Number.isFinite(declared) && declared > limit + DRAIN_LIMIT) {
      reject(tooLarge());
      req.destroy();
      return;
    }
    const chunks: Buffer[] = [];
    let size = 0;
    let refused = Number.isFinite(declared) && declared > limit;
    let settled = false;
    req.on('data', (chunk: Buffer) => {
      size += chunk.length;
      if (!refused && size > limit) {
        refused = true;
        chunks.length = 0;
      }
      if (!refused) chunks.push(chunk);
      else if (size > limit + DRAIN_LIMIT && !settled) {
        settled = true;
        reject(tooLarge());
        req.destroy();
      }
    });
    req.on('end', () => {
      if (settled) return;
      settled = true;
      if (refused) reject(tooLarge());
      else resolve(Buffer.concat(chunks, size));
    });
    req.on('error', (e) => {
      if (settled) return;
      settled = true;
      reject(e);
    });
  });
}

export async function readJson(req: IncomingMessage): Promise<unknown> {
  const body = await readBody(req, MAX_JSON_BODY);
  try {
    return JSON.parse(body.toString('utf8'));
  } catch {
    throw new HttpError(400, 'Malformed JSON.');
  }
}

/** A JSON object body; anything else is a 400. */
export async function readJsonObject(req: IncomingMessage): Promise<Record<string, unknown>> {
  const value = await readJson(req);
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new HttpError(400, 'Expected a JSON object.');
  }
  return value as Record<string, unknown>;
}

export function sendJson(res: ServerResponse, status: number, body: unknown): void {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
  });
  res.end(text);
}
