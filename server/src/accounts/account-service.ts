import { randomUUID } from 'node:crypto';
import type { Clock } from '../clock';
import type { Storage, TokenRecord } from '../storage/storage';
import { DUMMY_HASH, hashPassword, verifyPassword } from './passwords';
import { RateLimiter } from './rate-limiter';
import { hashSecret, newSecret } from './secrets';

// Accounts, invite codes and bearer tokens. Each account owns exactly one
// vault. Tokens last TOKEN_LIFETIME_MS; an account may hold many at once (one
// per device), and logging out revokes only the presented one.

export const TOKEN_LIFETIME_MS = 180 * 24 * 3600_000;
const WINDOW_MS = 15 * 60_000;

export type AuthResult =
  | { readonly ok: true; readonly token: string; readonly vaultId: string }
  | { readonly ok: false; readonly status: number; readonly error: string };

const TOO_MANY: AuthResult = { ok: false, status: 429, error: 'Too many attempts. Try again later.' };
const BAD_LOGIN: AuthResult = { ok: false, status: 401, error: 'Wrong email or password.' };

function normaliseEmail(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const email = value.trim().toLowerCase();
  if (email.length < 3 || email.length > 254 || !/^[^\s@]+@[^\s@]+$/.test(email)) return null;
  return email;
}

function validPassword(value: unknown, min: number): value is string {
  return typeof value === 'string' && value.length >= min && value.length <= 1024;
}

export class AccountService {
  private readonly failuresByAddress: RateLimiter;
  private readonly failuresByAccount: RateLimiter;

  constructor(
    private readonly storage: Storage,
    private readonly clock: Clock,
  ) {
    this.failuresByAddress = new RateLimiter(clock, 20, WINDOW_MS);
    this.failuresByAccount = new RateLimiter(clock, 10, WINDOW_MS);
  }

  async createInvite(): Promise<string> {
    const code = newSecret(12);
    await this.storage.createInvite(hashSecret(code), this.clock.now());
    return code;
  }

  async register(body: Record<string, unknown>, address: string): Promise<AuthResult> {
    if (this.failuresByAddress.blocked(address)) return TOO_MANY;
    const email = normaliseEmail(body.email);
    if (!email) return { ok: false, status: 400, error: 'Enter a valid email address.' };
    if (!validPassword(body.password, 6)) {
      return { ok: false, status: 400, error: 'Use a password of at least 6 characters.' };
    }
    const code = typeof body.inviteCode === 'string' ? body.inviteCode.trim() : '';
    if (!code || code.length > 200) {
      this.failuresByAddress.fail(address);
      return { ok: false, status: 400, error: 'Invalid invite code.' };
    }
    const now = this.clock.now();
    const account = {
      id: randomUUID(),
      email,
      passwordHash: await hashPassword(body.password),
      vaultId: randomUUID(),
      createdAt: now,
    };
    const outcome = await this.storage.register(hashSecret(code), account);
    if (outcome === 'invite') {
      this.failuresByAddress.fail(address);
      return { ok: false, status: 400, error: 'Invalid invite code.' };
    }
    // Told only to holders of a valid invite, so this reveals little.
    if (outcome === 'email') return { ok: false, status: 409, error: 'An account with this email already exists.' };
    return this.issue(account.id, account.vaultId);
  }

  async login(body: Record<string, unknown>, address: string): Promise<AuthResult> {
    const email = normaliseEmail(body.email);
    const accountKey = `account:${email ?? ''}`;
    if (this.failuresByAddress.blocked(address) || this.failuresByAccount.blocked(accountKey)) return TOO_MANY;
    if (!email || !validPassword(body.password, 1)) {
      this.failuresByAddress.fail(address);
      return BAD_LOGIN;
    }
    const account = await this.storage.findAccountByEmail(email);
    const matches = await verifyPassword(body.password, account ? account.passwordHash : await DUMMY_HASH);
    if (!account || !matches) {
      this.failuresByAddress.fail(address);
      this.failuresByAccount.fail(accountKey);
      return BAD_LOGIN;
    }
    this.failuresByAccount.reset(accountKey);
    return this.issue(account.id, account.vaultId);
  }

  async logout(token: string): Promise<void> {
    await this.storage.deleteToken(hashSecret(token));
  }

  /** The token's record when it is known and unexpired, else null. */
  async authenticate(token: string): Promise<TokenRecord | null> {
    if (!token || token.length > 200) return null;
    const record = await this.storage.findToken(hashSecret(token));
    if (!record || record.expiresAt <= this.clock.now()) return null;
    return record;
  }

  async purgeExpired(): Promise<void> {
    await this.storage.deleteExpiredTokens(this.clock.now());
  }

  private async issue(accountId: string, vaultId: string): Promise<AuthResult> {
    const token = newSecret();
    const now = this.clock.now();
    await this.storage.insertToken(hashSecret(token), { accountId, vaultId, expiresAt: now + TOKEN_LIFETIME_MS }, now);
    return { ok: true, token, vaultId };
  }
}
