import { newSecret } from '../accounts/secrets';
import type { LiveHub, LivePeers } from '../live/hub';
import type { Logger } from '../log';
import type { SharedStorage } from '../storage/storage';
import { ChangeFeed } from './change-feed';
import { CHANGES_CHANNEL, decodeChanges, decodeLive, encodeLive, LIVE_CHANNEL } from './notices';

// This process among the others on one database: it listens for their
// notices, feeds their changes to its sockets in order (ChangeFeed) and
// hands its own presence, leave and notify frames to them. Its own notices
// come back to it too and are skipped by origin.

export class Cluster implements LivePeers {
  readonly origin = newSecret(12);
  readonly feed: ChangeFeed;
  private hub: LiveHub | null = null;

  constructor(
    private readonly storage: SharedStorage,
    private readonly log: Logger,
  ) {
    this.feed = new ChangeFeed({
      relayAll: (vaultId, message) => this.hub?.relay(vaultId, message),
      vaultSeq: (vaultId) => storage.vaultSeq(vaultId),
      changesBetween: (vaultId, from, to) => storage.changesBetween(vaultId, from, to),
    });
  }

  /** Starts listening; the hub then hears the other processes. */
  async start(hub: LiveHub): Promise<void> {
    this.hub = hub;
    await this.storage.listen(
      [CHANGES_CHANNEL, LIVE_CHANNEL],
      (channel, payload) => this.receive(channel, payload),
      () => {
        this.log.info('cluster listener reconnected');
        this.feed.gap();
      },
    );
  }

  publish(vaultId: string, message: object): void {
    const payload = encodeLive(this.origin, vaultId, message);
    if (payload) this.storage.notify(LIVE_CHANNEL, payload).catch(() => {});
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
      if (notice && notice.origin !== this.origin) this.hub?.relay(notice.vaultId, notice.message);
    }
  }
}
