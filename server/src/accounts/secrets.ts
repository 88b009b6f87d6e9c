import { createHash, randomBytes } from 'node:crypto';

// Bearer tokens, invite codes and socket tickets are random strings handed
// out once; the server keeps only their SHA-256, so a copy of the database
// cannot be used to sign in.

export function newSecret(bytes = 32): string {
  return randomBytes(bytes).toString('base64url');
}

export function hashSecret(secret: string): string {
  return createHash('sha256').update(secret, 'utf8').digest('hex');
}
