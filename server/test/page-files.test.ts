import { mkdir, mkdtemp, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startServer, type TestServer } from './harness';

// The built page served at the root of the real server, from a small page
// folder: what is sent, with which policy, and what never is.
const POLICY = "default-src 'self'; script-src 'self'; connect-src 'self' https:";
const INDEX = `<!doctype html><html><head><meta http-equiv="Content-Security-Policy" content="${POLICY}"><title>t</title></head><body></body></html>`;

let page = '';
let outside = '';
let server: TestServer;

beforeAll(async () => {
  page = await mkdtemp(join(tmpdir(), 'zq-page-files-'));
  outside = await mkdtemp(join(tmpdir(), 'zq-outside-'));
  await mkdir(join(page, 'assets'));
  await writeFile(join(page, 'index.html'), INDEX);
  await writeFile(join(page, 'assets', 'main-1a2b.js'), 'console.log(1)');
  await writeFile(join(page, '.env'), 'SECRET=1');
  await writeFile(join(page, 'notes.sqlite'), 'not a page file');
  await writeFile(join(outside, 'secret.js'), 'secret');
  await symlink(join(outside, 'secret.js'), join(page, 'assets', 'linked.js'));
  server = await startServer(undefined, { ZQ_SERVER_PAGE: page });
});

afterAll(async () => {
  await server?.stop();
  await rm(page, { recursive: true, force: true });
  await rm(outside, { recursive: true, force: true });
});

describe('the page at the server root', () => {
  it.each([
    ['/', 200, 'text/html; charset=utf-8', 'no-cache'],
    ['/index.html', 200, 'text/html; charset=utf-8', 'no-cache'],
    ['/assets/main-1a2b.js', 200, 'text/javascript; charset=utf-8', 'public, max-age=31536000, immutable'],
  ])('serves %s with the page policy', async (path, status, type, cache) => {
    const answer = await fetch(server.url + path);
    expect(answer.status).toBe(status);
    expect(answer.headers.get('content-type')).toBe(type);
    expect(answer.headers.get('cache-control')).toBe(cache);
    expect(answer.headers.get('content-security-policy')).toBe(POLICY);
    expect((await answer.text()).length).toBeGreaterThan(0);
  });

  it.each(['/.env', '/notes.sqlite', '/assets/linked.js', '/assets/../../etc/passwd.js', '/assets/..%2f..%2fsecret.js', '/missing.js', '/assets/'])(
    'sends nothing else: %s',
    async (path) => {
      const answer = await fetch(server.url + path);
      expect(answer.status).toBe(404);
      expect(await answer.text()).not.toContain('secret');
    },
  );

  it('leaves the sync routes and other methods as they were', async () => {
    expect((await fetch(server.url + '/healthz')).status).toBe(200);
    expect((await fetch(server.url + '/', { method: 'POST' })).status).toBe(404);
    expect((await fetch(server.url + '/api/v2/sync')).status).toBe(401);
  });
});

describe('a server without a built page', () => {
  it('answers the root with 404 and keeps serving the sync routes', async () => {
    const bare = await startServer(undefined, { ZQ_SERVER_PAGE: join(outside, 'no-such-folder') });
    try {
      expect((await fetch(bare.url + '/')).status).toBe(404);
      expect((await fetch(bare.url + '/healthz')).status).toBe(200);
    } finally {
      await bare.stop();
    }
  });
});
