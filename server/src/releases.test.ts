import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, rm, symlink, writeFile } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { handleReleaseRequest } from './releases';

let dir = '';
let outside = '';
let server: Server;
let origin = '';
const archive = Buffer.from('PK\u0005\u0006' + '\0'.repeat(18));
const digest = createHash('sha256').update(archive).digest('hex');

beforeAll(async () => {
  dir = await mkdtemp(join(tmpdir(), 'releases-'));
  outside = await mkdtemp(join(tmpdir(), 'outside-'));
  await mkdir(join(dir, 'updates'));
  await writeFile(join(dir, 'release.json'), JSON.stringify({ targets: ['1.2.3'], assets: ['assets/a.js'], changes: ['Faster'] }));
  await writeFile(join(dir, 'updates', '1.2.3.json'), '{"target":"1.2.3"}');
  await writeFile(join(dir, 'updates', `${digest}.zip`), archive);
  await writeFile(join(dir, 'updates', '9.9.9.json'), 'x'.repeat(4097));
  await writeFile(join(outside, 'secret.json'), 'secret');
  await symlink(join(outside, 'secret.json'), join(dir, 'updates', 'linked.json'));
  server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    void handleReleaseRequest(req, res, url, dir).then((answered) => {
      if (!answered) {
        res.writeHead(418);
        res.end('not mine');
      }
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(async () => {
  await new Promise((resolve) => server.close(resolve));
  await rm(dir, { recursive: true, force: true });
  await rm(outside, { recursive: true, force: true });
});

describe('handleReleaseRequest', () => {
  it('serves release information, manifests and archives from the folder', async () => {
    const info = await fetch(`${origin}/api/updates`);
    expect(info.status).toBe(200);
    expect(info.headers.get('cache-control')).toBe('no-store');
    expect(info.headers.get('access-control-allow-origin')).toBe('*');
    expect(await info.json()).toEqual({ targets: ['1.2.3'], assets: ['assets/a.js'], changes: ['Faster'] });

    const manifest = await fetch(`${origin}/updates/1.2.3.json`);
    expect(manifest.status).toBe(200);
    expect(await manifest.text()).toBe('{"target":"1.2.3"}');

    const zip = await fetch(`${origin}/updates/${digest}.zip`);
    expect(zip.status).toBe(200);
    expect(zip.headers.get('content-type')).toBe('application/zip');
    expect(Buffer.from(await zip.arrayBuffer())).toEqual(archive);
  });

  it.each([
    ['/updates/..%2Frelease.json', 404],
    ['/updates/../release.json', 418], // normalised by the URL parser to /release.json: not a release path
    [`/updates/${digest.toUpperCase()}.zip`, 404],
    [`/updates/${digest.slice(1)}.zip`, 404],
    ['/updates/.hidden.json', 404],
    ['/updates/linked.json', 404],
    ['/updates/9.9.9.json', 404],
    ['/updates/0.0.1.json', 404],
    ['/updates/', 404],
    ['/api/notes', 418],
  ])('refuses %s', async (path, status) => {
    const response = await fetch(origin + path);
    expect(response.status).toBe(status);
    expect(await response.text()).not.toContain('secret');
  });

  it('answers only GET and HEAD', async () => {
    expect((await fetch(`${origin}/updates/1.2.3.json`, { method: 'POST', body: 'x' })).status).toBe(405);
    const head = await fetch(`${origin}/updates/1.2.3.json`, { method: 'HEAD' });
    expect(head.status).toBe(200);
    expect(head.headers.get('content-length')).toBe('18');
  });
});
