import type { TextOperation } from '../../../page/sync/operation';
import type { RemoteNote } from './note-changes';
import type { PushInput } from './note-input';

// What the routes and the live hub ask of the notes, whether one process owns
// the storage (NoteService) or several share it (SharedNoteService).

export const HISTORY_DAYS = 30;

export type PushResult =
  | { readonly kind: 'accepted'; readonly note: RemoteNote; readonly op: TextOperation | null }
  | { readonly kind: 'conflict'; readonly remote: RemoteNote };

export type LiveResult =
  | { readonly kind: 'applied'; readonly rev: number; readonly op: TextOperation }
  | { readonly kind: 'resync' };

export interface Notes {
  /** Resolves once every write started so far is stored. */
  settled(): Promise<void>;
  push(vaultId: string, input: PushInput): Promise<PushResult>;
  /**
   * Applies a live operation made on `baseRev`. `done` runs once it is stored
   * (or refused), after every earlier revision of the vault was delivered.
   */
  applyLive(vaultId: string, noteId: string, baseRev: number, op: TextOperation, done: (result: LiveResult) => void): Promise<void>;
  pull(vaultId: string, since: number): Promise<{ seq: number; notes: RemoteNote[] }>;
  history(vaultId: string): Promise<{ id: string; content: string; savedAt: number; deleted: boolean }[]>;
  /** Visits the text of every live note and history entry of the vault, as stored. */
  forEachText(vaultId: string, visit: (text: string) => void): Promise<void>;
  pruneHistory(): Promise<void>;
}
