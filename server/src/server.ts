import { mkdirSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { AccountService } from './accounts/account-service';
import { AssetStore } from './assets/asset-store';
import { systemClock, type Clock } from './clock';
import type { ServerConfig } from './config';
import type { Services } from './http/context';
import { Cors } from './http/cors';
import { createRouter } from './http/router';
import { LiveHub } from './live/hub';
import { Tickets } from './live/tickets';
import type { Logger } from './log';
import { NoteService } from './notes/note-service';
import { PreferenceService } from './prefs/preference-service';
import { SqliteStorage } from './storage/sqlite-storage';
import type { Storage } from './storage/storage';

// Assembles storage, services, the HTTP router and the live hub into one
// listening server, and takes them apart again in a safe order.

const MAINTENANCE_MS = 3600_000;
const SHUTDOWN_GRACE_MS = 10_000;

export interface RunningServer {
  readonly address: AddressInfo;
  /** Stops accepting, finishes requests in flight, closes sockets (1001) and the database. */
  close(): Promise<void>;
}

export function openStorage(dataDir: string): Storage {
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  return new SqliteStorage(join(dataDir, 'zelvaquip-server.sqlite'));
}

export async function startServer(config: ServerConfig, log: Logger, clock: Clock = systemClock): Promise<RunningServer> {
  const storage = openStorage(config.dataDir);
  const notes = new NoteService(storage, clock);
  const prefs = new PreferenceService(storage);
  const tickets = new Tickets(clock);
  const hub = new LiveHub(notes, prefs, tickets, log);
  const services: Services = {
    clock,
    accounts: new AccountService(storage, clock),
    notes,
    prefs,
    assets: new AssetStore(join(config.dataDir, 'assets')),
    tickets,
    hub,
  };
  const router = createRouter({
    services,
    cors: new Cors(config.allowedOrigins),
    log,
    releasesDir: config.releasesDir,
    healthy: () => storage.healthy(),
  });

  const server: Server = createServer({ requestTimeout: 120_000, headersTimeout: 30_000, keepAliveTimeout: 5_000 }, router);
  server.on('upgrade', (req, socket, head) => {
    let url: URL;
    try {
      url = new URL(req.url ?? '/', 'http://server.invalid');
    } catch {
      socket.destroy();
      return;
    }
    hub.handleUpgrade(req, socket, head, url);
  });
  server.on('clientError', (_e, socket) => socket.destroy());

  const maintenance = setInterval(() => {
    void services.accounts.purgeExpired().catch(() => {});
    void notes.pruneHistory().catch(() => {});
  }, MAINTENANCE_MS);
  maintenance.unref();

  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(config.port, config.host, () => {
      server.off('error', reject);
      resolve();
    });
  });

  let closing: Promise<void> | null = null;
  return {
    address: server.address() as AddressInfo,
    close: () =>
      (closing ??= (async () => {
        clearInterval(maintenance);
        const stopped = new Promise<void>((resolve) => server.close(() => resolve()));
        hub.closeAll(1001, 'Server shutting down');
        // Connections turn idle as their last request ends; close each then.
        const idle = setInterval(() => server.closeIdleConnections(), 25);
        server.closeIdleConnections();
        const force = setTimeout(() => server.closeAllConnections(), SHUTDOWN_GRACE_MS);
        await stopped;
        clearInterval(idle);
        clearTimeout(force);
        await notes.settled();
        await storage.close();
      })()),
  };
}
