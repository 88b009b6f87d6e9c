// The records that cross the bridge, as their JSON arrives. Each is declared
// once: the note records belong to the page's storage contract, which the
// browser stores share, so they are only re-exported here to keep the whole
// list of bridge records in one place.

export type { Deletion, Note, NoteSummary, Snapshot, SnapshotSummary } from '../store/note-store';

/** One note of "Vault.WriteMany": the page computes the title, as for "Vault.Write". */
export interface VaultWrite {
  id: string;
  title: string;
  content: string;
}

/** Payload of "mirror:changed": notes an import from the mirror folder created, changed or deleted. */
export interface MirrorChange {
  scope: string;
  changedIds: string[];
}

/** The newest unsaved text of a note, kept by the native journal ("Journal.Pending"). */
export interface JournalEntry {
  id: string;
  content: string;
  /** The note's revision the text was typed on; 0 for a note never stored. */
  baseRev: number;
  /** The page's sequence number of the text: larger is newer, across page loads too. */
  seq: number;
  savedAt: number;
}

/** The update service's state ("Updates.Status", "Updates.Check"). */
export interface UpdateStatus {
  /** The application version; empty when updates are disabled. */
  version: string;
  /** "" before a finished check, else "current", "staged", "rollback" or "error". */
  state: UpdateState;
  /** Time of the last successful check in ms; 0 before one. */
  checkedAt: number;
  canRestart: boolean;
}

export const UPDATE_STATES = ['', 'current', 'staged', 'rollback', 'error'] as const;
export type UpdateState = (typeof UPDATE_STATES)[number];

/** One registered writing agent ("Agents.List"). */
export interface Agent {
  id: string;
  /** Display name: the built-in's name, or the executable's base name. */
  name: string;
  /** Absolute path of the executable. */
  path: string;
  /** Arguments of a custom agent, in order; left out when empty. */
  args?: string[];
  /** The slash command without the "/". */
  command: string;
  enabled: boolean;
  /** Registered by the user; only these can be removed. */
  custom: boolean;
}

/** Payload of "agent:writing": the text a run has written so far. */
export interface AgentProgress {
  /** The job key given to "Agents.Run". */
  id: string;
  text: string;
}
