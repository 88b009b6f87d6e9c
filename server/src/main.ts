import { AccountService } from './accounts/account-service';
import { systemClock } from './clock';
import { readConfig } from './config';
import { lineLogger } from './log';
import { openStorage, startServer } from './server';

// zelvaquip-server [serve | invite]
//   serve   runs the sync server until SIGTERM or SIGINT (the default)
//   invite  prints one new one-time invite code and exits

async function main(command: string): Promise<number> {
  const config = readConfig(process.env, process.cwd());
  if (command === 'invite') {
    const storage = openStorage(config.dataDir);
    try {
      process.stdout.write((await new AccountService(storage, systemClock).createInvite()) + '\n');
    } finally {
      await storage.close();
    }
    return 0;
  }
  if (command !== 'serve') {
    process.stderr.write('usage: zelvaquip-server [serve | invite]\n');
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

main(process.argv[2] ?? 'serve').then(
  (code) => process.exit(code),
  (e: unknown) => {
    process.stderr.write(`zelvaquip-server: ${e instanceof Error ? e.message : String(e)}\n`);
    process.exit(1);
  },
);
