import type { IncomingMessage, ServerResponse } from 'node:http';
import type { AccountService } from '../accounts/account-service';
import type { AssetStore } from '../assets/asset-store';
import type { Clock } from '../clock';
import type { LiveHub } from '../live/hub';
import type { Tickets } from '../live/tickets';
import type { NoteService } from '../notes/note-service';
import type { PreferenceService } from '../prefs/preference-service';
import type { TokenRecord } from '../storage/storage';

/** What every handler may use. */
export interface Services {
  readonly clock: Clock;
  readonly accounts: AccountService;
  readonly notes: NoteService;
  readonly prefs: PreferenceService;
  readonly assets: AssetStore;
  readonly tickets: Tickets;
  readonly hub: LiveHub;
}

export interface Exchange {
  readonly req: IncomingMessage;
  readonly res: ServerResponse;
  readonly url: URL;
  /** The peer's address, the key of per-address rate limits. */
  readonly address: string;
}

/** An exchange whose bearer token is valid and owns the vault it names. */
export interface AuthorisedExchange extends Exchange {
  readonly token: string;
  readonly holder: TokenRecord;
}

interface RouteBase {
  readonly method: string;
  /** An exact path, or a prefix when it ends in "/". */
  readonly path: string;
}

export type Route =
  | (RouteBase & { readonly guarded: true; readonly handle: (x: AuthorisedExchange, s: Services) => Promise<void> })
  | (RouteBase & { readonly guarded: false; readonly handle: (x: Exchange, s: Services) => Promise<void> });
