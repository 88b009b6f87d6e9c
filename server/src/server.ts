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
import { Cluster } from './cluster/cluster';
import { StoredTickets } from './cluster/stored-tickets';
import { LiveHub } from './live/hub';
import { Tickets, type TicketBook } from './live/tickets';
import type { Logger } from './log';
import { NoteService } from './notes/note-service';
import type { Notes } from './notes/notes';
import { SharedNoteService } from './notes/shared-note-service';
import { PreferenceService } from './prefs/preference-service';
import { PostgresStorage } from './storage/postgres-storage';
import { SqliteStorage } from './storage/sqlite-storage';
import type { Storage } from './storage/storage';

// Assembles storage, services, the HTTP router and the live hub into one
// listening server, and takes them apart again in a safe order. With a
// database URL the server is one of any number of processes on PostgreSQL;
// otherwise it owns a SQLite file in the data folder.

const MAINTENANCE_MS = 3600_000;
const SHUTDOWN_GRACE_MS = 10_000;

export interface RunningServer {
  readonly address: AddressInfo;
  /** Stops accepting, finishes requests in flight, closes sockets (1001) and the database. */
  close(): Promise<void>;
}

export async function openStorage(config: ServerConfig): Promise<Storage> {
  mkdirSync(config.dataDir, { recursive: true, mode: 0o700 });
  if (config.databaseUrl) return PostgresStorage.open(config.databaseUrl);
  return new SqliteStorage(join(config.dataDir, 'zelvaquip-server.sqlite'));
}

interface Assembly {
  readonly storage: Storage;
  readonly notes: Notes;
  readonly tickets: TicketBook;
  readonly cluster: Cluster | null;
  readonly purgeTickets: () => Promise<void>;
}

async function assemble(config: ServerConfig, log: Logger, clock: Clock): Promise<Assembly> {
  if (!config.databaseUrl) {
    const storage = new SqliteStorage(join(config.dataDir, 'zelvaquip-server.sqlite'));
    return { storage, notes: new NoteService(storage, clock), tickets: new Tickets(clock), cluster: null, purgeTickets: async () => {} };
  }
  const storage = await PostgresStorage.open(config.databaseUrl);
  const cluster = new Cluster(storage, log);
  const tickets = new StoredTickets(storage, clock);
  return {
    storage,
    notes: new SharedNoteService(storage, clock, cluster.feed, cluster.origin),
    tickets,
    cluster,
    purgeTickets: () => tickets.purgeExpired(),
  };
}

export async function startServer(config: ServerConfig, log: Logger, clock: Clock = systemClock): Promise<RunningServer> {
  mkdirSync(config.dataDir, { recursive: true, mode: 0o700 });
  const { storage, notes, tickets, cluster, purgeTickets } = await assemble(config, log, clock);
  const prefs = new PreferenceService(storage, (vaultId) => cluster?.preferencesChanged(vaultId));
  const hub = new LiveHub(notes, prefs, tickets, log, cluster);
  await cluster?.start(hub, prefs);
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
    pageDir: config.pageDir,
    healthy: () => storage.healthy(),
  });

  const server: Server = createServer(
    // Idle connections stay open longer than clients keep them, so a client
    // never sends a request into a connection the server is closing.
    { requestTimeout: 120_000, headersTimeout: 30_000, keepAliveTimeout: 30_000 },
    router,
  );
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
  server.on('clientError', (e: NodeJS.ErrnoException, socket) => {
    log.info('http client error', { code: e.code });
    socket.destroy();
  });

  const maintenance = setInterval(() => {
    void services.accounts.purgeExpired().catch(() => {});
    void notes.pruneHistory().catch(() => {});
    void purgeTickets().catch(() => {});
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
        cluster?.stop();
        await storage.close();
      })()),
  };
}
