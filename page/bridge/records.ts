// Records the native side sends to the page, as their JSON arrives.

/** Payload of "mirror:changed": notes an import from the mirror folder created, changed or deleted. */
export interface MirrorChange {
  scope: string;
  changedIds: string[];
}

/** The update service's state ("Updates.Status", "Updates.Check"). */
export interface UpdateStatus {
  /** The application version; empty when updates are disabled. */
  version: string;
  /** "" before a finished check, else "current", "staged", "rollback" or "error". */
  state: '' | 'current' | 'staged' | 'rollback' | 'error';
  /** Time of the last successful check in ms; 0 before one. */
  checkedAt: number;
  canRestart: boolean;
}
