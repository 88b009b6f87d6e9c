import type { Clock } from '../clock';
import { newSecret } from '../accounts/secrets';

// Single-use tickets that let a WebSocket open without a bearer token in its
// URL. A ticket names its vault and dies on first use or after TICKET_TTL_MS.

export const TICKET_TTL_MS = 60_000;
const MAX_TICKETS = 100_000;

export interface TicketHolder {
  readonly accountId: string;
  readonly vaultId: string;
}

export class Tickets {
  private readonly live = new Map<string, TicketHolder & { expiresAt: number }>();

  constructor(private readonly clock: Clock) {}

  issue(holder: TicketHolder): string {
    if (this.live.size >= MAX_TICKETS) this.sweep();
    const ticket = newSecret();
    this.live.set(ticket, { ...holder, expiresAt: this.clock.now() + TICKET_TTL_MS });
    return ticket;
  }

  /** The holder of an unused, unexpired ticket; the ticket is spent either way. */
  redeem(ticket: string): TicketHolder | null {
    const entry = this.live.get(ticket);
    if (!entry) return null;
    this.live.delete(ticket);
    return entry.expiresAt > this.clock.now() ? { accountId: entry.accountId, vaultId: entry.vaultId } : null;
  }

  private sweep(): void {
    const now = this.clock.now();
    for (const [t, e] of this.live) if (e.expiresAt <= now) this.live.delete(t);
    // Still full: the oldest go first.
    for (const t of this.live.keys()) {
      if (this.live.size < MAX_TICKETS) break;
      this.live.delete(t);
    }
  }
}
