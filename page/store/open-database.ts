// Opening an IndexedDB database so that start-up never hangs and other tabs
// can upgrade: a connection closes itself when another page asks for a
// version change, and an upgrade that another tab blocks fails with a
// sentence the user can act on instead of waiting forever.

/** Why an open failed when another tab holds an older version open. */
export const BLOCKED_MESSAGE =
  "Zelva Quip is open in another tab with an older version of its storage. Close the app's other tabs, then reload this page.";

export interface OpenDatabaseOptions {
  factory: IDBFactory;
  name: string;
  version: number;
  /**
   * Runs inside the version-change transaction. It must not wait for anything
   * but the transaction's own requests, or the transaction ends under it.
   */
  upgrade(db: IDBDatabase, tx: IDBTransaction, oldVersion: number): void;
  /** Called once the open connection has closed (version change elsewhere, or the browser closed it). */
  onClose(): void;
}

/**
 * Opens the database. Rejects with the open request's error, with the error
 * thrown by `upgrade`, or with `BLOCKED_MESSAGE` when the upgrade is blocked.
 * A connection that succeeds after its caller was told it is blocked is
 * closed at once, so it cannot block anyone in turn.
 */
export function openDatabase(options: OpenDatabaseOptions): Promise<IDBDatabase> {
  const { factory, name, version, upgrade, onClose } = options;
  return new Promise((resolve, reject) => {
    let settled = false;
    let upgradeError: unknown = null;
    const request = factory.open(name, version);
    request.onupgradeneeded = (event) => {
      const tx = request.transaction;
      if (!tx) return;
      try {
        upgrade(request.result, tx, event.oldVersion);
      } catch (error) {
        upgradeError = error;
        tx.abort();
      }
    };
    request.onblocked = () => {
      if (settled) return;
      settled = true;
      reject(new Error(BLOCKED_MESSAGE));
    };
    request.onerror = () => {
      if (settled) return;
      settled = true;
      reject(upgradeError ?? request.error ?? new Error(`The database ${name} could not be opened.`));
    };
    request.onsuccess = () => {
      const db = request.result;
      if (settled) {
        db.close();
        return;
      }
      settled = true;
      let closed = false;
      const close = () => {
        if (closed) return;
        closed = true;
        onClose();
      };
      db.onversionchange = () => {
        db.close();
        close();
      };
      db.onclose = close;
      resolve(db);
    };
  });
}
