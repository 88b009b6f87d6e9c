// A page release published with the signing tool reaches the desktop app
// through a local release server: the app stages it, restarts into it, and
// the page confirms it; a release whose page never confirms is rolled back
// at the next start.
import { execFile } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { handleReleaseRequest } from '../../server/src/releases';
import { type RunningApp, type Sandbox, appBinary, launch, sandbox, testHostBinary, until } from './harness';

const run = promisify(execFile);
const tool = resolve(join(appBinary, '..', 'zelvaquip-release'));
const embeddedPage = resolve(join(appBinary, '..', 'page-dist'));
const version = '0.1.0';
const appId = 'com.zelvaquip.zelvaquip';

describe('page updates on the desktop', () => {
  let work = '';
  let releases = '';
  let server: Server;
  let origin = '';
  let publicKey = '';
  let box: Sandbox;
  let app: RunningApp | null = null;

  /** The real page with a file naming the release. */
  function page(name: string): string {
    const dir = join(work, name);
    cpSync(embeddedPage, dir, { recursive: true });
    writeFileSync(join(dir, 'release.txt'), name);
    return dir;
  }

  async function publish(dir: string, sequence: number): Promise<void> {
    await run(tool, ['publish', '--key', join(work, 'signer.key'), '--page', dir, '--releases', releases, '--target', version, '--sequence', String(sequence), '--app-id', appId]);
  }

  async function start(): Promise<RunningApp> {
    app = await launch({ binary: testHostBinary, box });
    return app;
  }
  async function stop(): Promise<void> {
    await app?.close();
    app = null;
  }
  /** The release the window shows: its release.txt, or "embedded". */
  const served = () => app!.run<string>("const r = await fetch('/release.txt'); return r.ok ? await r.text() : 'embedded';").catch(() => 'embedded');
  const phases = async () => (await run('sqlite3', [join(box.userData, 'updates.sqlite'), "SELECT seq||':'||phase FROM releases ORDER BY seq"])).stdout.trim().split('\n').filter(Boolean);

  beforeAll(async () => {
    work = mkdtempSync(join(tmpdir(), 'zq-updates-'));
    releases = join(work, 'releases');
    mkdirSync(releases);
    publicKey = (await run(tool, ['keygen', join(work, 'signer.key')])).stdout.trim();
    server = createServer((req, res) => {
      void handleReleaseRequest(req, res, new URL(req.url ?? '/', 'http://127.0.0.1'), releases).then((answered) => {
        if (!answered) res.writeHead(404).end();
      });
    });
    await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
    origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    box = sandbox();
    // Updates run in a development build only in the production run mode.
    box.env.ZELVAQUIP_ENV = 'production';
    box.env.ZELVAQUIP_TEST_UPDATE_ORIGIN = origin;
    box.env.ZELVAQUIP_TEST_UPDATE_KEY = publicKey;
  });

  afterAll(async () => {
    await stop();
    box?.remove();
    await new Promise((ok) => server?.close(ok));
    rmSync(work, { recursive: true, force: true });
  });

  it('stages a published release, restarts into it and keeps it once the page confirms', async () => {
    await publish(page('r1'), 1);
    await start();
    expect(await served()).toBe('embedded');
    // Once the page confirms its start, the background check stages release 1.
    await until<{ state: string; version: string }>(app!, "return await zelvaquipRuntime.call('Updates.Status');", (s) => s?.state === 'staged' && s.version === version);
    // The sidebar's indicator opens the release dialog, whose primary button
    // saves and restarts into the update.
    await until<string>(app!, "const b = document.querySelector('.zelvaquip-update-indicator'); return b && !b.hidden ? b.title : '';", (t) => t === 'Update ready');
    await app!
      .run("document.querySelector('.zelvaquip-update-indicator').click(); document.querySelector('.zelvaquip-update-dialog footer .zelvaquip-btn-primary').click();")
      .catch(() => undefined);
    await until<string>(app!, "return (await fetch('/release.txt')).text();", (t) => t === 'r1');
    await app!.ready();
    await until<{ state: string }>(app!, "return await zelvaquipRuntime.call('Updates.Status');", (s) => s?.state === 'current');
    expect(await phases()).toEqual(['1:ready']);

    await stop();
    await start();
    expect(await served()).toBe('r1');
  });

  it('rolls back a release whose page never confirms', async () => {
    const silent = join(work, 'silent');
    mkdirSync(silent);
    writeFileSync(join(silent, 'index.html'), '<!doctype html><title>silent</title><p>never confirms</p>');
    writeFileSync(join(silent, 'release.txt'), 'silent');
    await publish(silent, 2);
    await until<{ state: string }>(app!, "return await zelvaquipRuntime.call('Updates.Check');", (s) => s?.state === 'staged');
    await stop();

    await start();
    expect(await served()).toBe('silent');
    expect(await phases()).toEqual(['1:ready', '2:trial']);
    await stop();

    await start();
    expect(await served()).toBe('r1');
    expect(await phases()).toEqual(['1:ready', '2:failed']);
    await until<{ state: string }>(app!, "return await zelvaquipRuntime.call('Updates.Status');", (s) => s?.state === 'rollback');
  });
});
