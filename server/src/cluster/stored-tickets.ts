import { hashSecret, newSecret } from '../accounts/secrets';
import type { Clock } from '../clock';
import { TICKET_TTL_MS, type TicketBook, type TicketHolder } from '../live/tickets';
import type { SharedStorage } from '../storage/storage';

// Socket tickets in the shared database, so that a ticket issued by one
// server process opens a socket on any other. Only the ticket's SHA-256 is
// stored; taking it deletes it, so it is used once across all processes.

export class StoredTickets implements TicketBook {
  constructor(
    private readonly storage: SharedStorage,
    private readonly clock: Clock,
  ) {}

  async issue(holder: TicketHolder): Promise<string> {
    const ticket = newSecret();
    await this.storage.insertTicket(hashSecret(ticket), { ...holder, expiresAt: this.clock.now() + TICKET_TTL_MS });
    return ticket;
  }

  async redeem(ticket: string): Promise<TicketHolder | null> {
    if (ticket.length > 200) return null;
    const entry = await this.storage.takeTicket(hashSecret(ticket));
    return entry && entry.expiresAt > this.clock.now() ? { accountId: entry.accountId, vaultId: entry.vaultId } : null;
  }

  purgeExpired(): Promise<void> {
    return this.storage.deleteExpiredTickets(this.clock.now());
  }
}
