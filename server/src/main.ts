import { AccountService } from './accounts/account-service';
import { systemClock } from './clock';
import { readConfig } from './config';
import { lineLogger } from './log';
import { openStorage, startServer } from './server';

// zelvaquip-server [serve | invite]
//   serve   runs the sync server until SIGTERM or SIGINT (the default)
//   invite [n]  prints one new one-time invite code (or n of them, one a
//               line) and exits

async function main(command: string, count: string | undefined): Promise<number> {
  const config = readConfig(process.env, process.cwd());
  if (command === 'invite') {
    const n = count === undefined ? 1 : Number(count);
    if (!Number.isSafeInteger(n) || n < 1 || n > 10_000) {
      process.stderr.write('usage: zelvaquip-server invite [count from 1 to 10000]\n');
      return 2;
    }
    const storage = openStorage(config.dataDir);
    try {
      const accounts = new AccountService(storage, systemClock);
      for (let i = 0; i < n; i++) process.stdout.write((await accounts.createInvite()) + '\n');
    } finally {
      await storage.close();
    }
    return 0;
  }
  if (command !== 'serve') {
    process.stderr.write('usage: zelvaquip-server [serve | invite [count]]\n');
    return 2;
  }
  const log = lineLogger((line) => process.stdout.write(line));
  const server = await startServer(config, log);
  const { address, port } = server.address;
  log.info('listening', { address, port, data: config.dataDir });
  await new Promise<void>((resolve) => {
    const stop = (signal: string): void => {
      log.info('stopping', { signal });
      server.close().then(resolve, resolve);
    };
    process.once('SIGTERM', () => stop('SIGTERM'));
    process.once('SIGINT', () => stop('SIGINT'));
  });
  log.info('stopped');
  return 0;
}

main(process.argv[2] ?? 'serve', process.argv[3]).then(
  (code) => process.exit(code),
  (e: unknown) => {
    process.stderr.write(`zelvaquip-server: ${e instanceof Error ? e.message : String(e)}\n`);
    process.exit(1);
  },
);
