import { newSecret } from '../accounts/secrets';
import type { LiveHub, LivePeers } from '../live/hub';
import type { Logger } from '../log';
import type { SharedStorage } from '../storage/storage';
import { ChangeFeed } from './change-feed';
import type { PreferenceService } from '../prefs/preference-service';
import { CHANGES_CHANNEL, decodeChanges, decodeLive, encodeLive, encodePreferencesChanged, LIVE_CHANNEL } from './notices';

// This process among the others on one database: it listens for their
// notices, feeds their changes to its sockets in order (ChangeFeed) and
// hands its own presence, leave and notify frames to them, and word of a
// preferences change (presence frames carry the display name). Its own
// notices come back to it too and are skipped by origin.

/** How often the followed vaults' counters are checked for changes no notice told of. */
const SWEEP_MS = 1000;

export class Cluster implements LivePeers {
  readonly origin = newSecret(12);
  readonly feed: ChangeFeed;
  private hub: LiveHub | null = null;
  private prefs: PreferenceService | null = null;
  private sweeper: NodeJS.Timeout | null = null;

  constructor(
    private readonly storage: SharedStorage,
    private readonly log: Logger,
  ) {
    this.feed = new ChangeFeed({
      relayAll: (vaultId, message) => this.hub?.relay(vaultId, message),
      vaultSeq: (vaultId) => storage.vaultSeq(vaultId),
      vaultSeqs: (vaultIds) => storage.vaultSeqs(vaultIds),
      changesBetween: (vaultId, from, to) => storage.changesBetween(vaultId, from, to),
    });
  }

  /** Starts listening; the hub then hears the other processes. */
  async start(hub: LiveHub, prefs: PreferenceService): Promise<void> {
    this.hub = hub;
    this.prefs = prefs;
    this.sweeper = setInterval(() => void this.feed.sweep(), SWEEP_MS);
    this.sweeper.unref();
    await this.storage.listen(
      [CHANGES_CHANNEL, LIVE_CHANNEL],
      (channel, payload) => this.receive(channel, payload),
      () => {
        this.log.info('cluster listener reconnected');
        this.feed.gap();
      },
    );
  }

  stop(): void {
    if (this.sweeper) clearInterval(this.sweeper);
  }

  publish(vaultId: string, message: object): void {
    const payload = encodeLive(this.origin, vaultId, message);
    if (payload) this.storage.notify(LIVE_CHANNEL, [payload]).catch(() => {});
  }

  preferencesChanged(vaultId: string): void {
    this.storage.notify(LIVE_CHANNEL, [encodePreferencesChanged(this.origin, vaultId)]).catch(() => {});
  }

  opened(vaultId: string): void {
    this.feed.open(vaultId);
  }

  closed(vaultId: string): void {
    this.feed.close(vaultId);
  }

  private receive(channel: string, payload: string): void {
    if (channel === CHANGES_CHANNEL) {
      const notice = decodeChanges(payload);
      if (notice && notice.origin !== this.origin) this.feed.announced(notice.vaultId, notice.changes, notice.last);
    } else if (channel === LIVE_CHANNEL) {
      const notice = decodeLive(payload);
      if (!notice || notice.origin === this.origin) return;
      if (notice.message) this.hub?.relay(notice.vaultId, notice.message);
      // Display names are kept only for vaults with sockets here.
      else if (this.hub?.hasSockets(notice.vaultId)) this.prefs?.refresh(notice.vaultId);
    }
  }
}
