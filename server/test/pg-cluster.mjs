/* global process */
// A throw-away PostgreSQL cluster from the Debian package: initdb in a fresh
// temporary folder, a server on a free loopback port, databases created on
// demand, and everything removed at the end. PostgreSQL refuses to run as
// root, so under root (CI) the cluster belongs to the `postgres` system user
// (or `nobody`) and its commands run through runuser.
import { execFile } from 'node:child_process';
import { chmodSync, chownSync, existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir, userInfo } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

/** The newest installed PostgreSQL's programs, e.g. /usr/lib/postgresql/15/bin. */
export function postgresBin() {
  if (process.env.ZQ_PG_BIN) return process.env.ZQ_PG_BIN;
  const root = '/usr/lib/postgresql';
  const versions = existsSync(root) ? readdirSync(root).filter((v) => /^\d+$/.test(v)).sort((a, b) => Number(b) - Number(a)) : [];
  for (const v of versions) if (existsSync(join(root, v, 'bin', 'initdb'))) return join(root, v, 'bin');
  throw new Error('PostgreSQL is not installed (Debian package postgresql; scripts/setup installs it)');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function systemUser() {
  for (const name of ['postgres', 'nobody']) {
    try {
      const { stdout } = await run('id', ['-u', name]);
      const { stdout: gid } = await run('id', ['-g', name]);
      return { name, uid: Number(stdout.trim()), gid: Number(gid.trim()) };
    } catch {
      // try the next one
    }
  }
  throw new Error('running as root, and neither a postgres nor a nobody user exists to own the cluster');
}

/**
 * Starts a cluster. `durable` keeps fsync on (benchmarks compare it with
 * SQLite's flushes); tests turn it off for speed, since they never crash
 * PostgreSQL itself.
 */
export async function startCluster({ durable = false, maxConnections = 300 } = {}) {
  const bin = postgresBin();
  const dir = mkdtempSync(join(tmpdir(), 'zq-pg-'));
  const data = join(dir, 'data');
  let as = [];
  if (userInfo().uid === 0) {
    const user = await systemUser();
    chownSync(dir, user.uid, user.gid);
    chmodSync(dir, 0o700);
    as = ['runuser', '-u', user.name, '--'];
  }
  const exec = (program, args) => {
    const command = [...as, join(bin, program), ...args];
    return run(command[0], command.slice(1), { cwd: dir });
  };
  await exec('initdb', ['-D', data, '-U', 'zq', '--auth=trust', '-E', 'UTF8', '--locale=C', '--no-sync']);
  const port = await freePort();
  const settings = [
    `-p ${port}`,
    `-k ${dir}`,
    '-c listen_addresses=127.0.0.1',
    `-c max_connections=${maxConnections}`,
    ...(durable ? [] : ['-c fsync=off', '-c synchronous_commit=off', '-c full_page_writes=off']),
  ].join(' ');
  await exec('pg_ctl', ['-D', data, '-o', settings, '-l', join(dir, 'log'), '-w', '-t', '60', 'start']);
  let databases = 0;
  const url = (db) => `postgres://zq@127.0.0.1:${port}/${db}`;
  return {
    port,
    url: url('postgres'),
    /** A new empty database; its URL. */
    async createDatabase(prefix = 'zq') {
      const name = `${prefix}_${process.pid}_${++databases}`;
      await exec('psql', ['-h', dir, '-p', String(port), '-U', 'zq', '-d', 'postgres', '-qc', `CREATE DATABASE ${name}`]);
      return url(name);
    },
    async stop() {
      await exec('pg_ctl', ['-D', data, '-m', 'immediate', '-w', 'stop']).catch(() => {});
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
