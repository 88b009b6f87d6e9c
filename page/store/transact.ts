// One IndexedDB transaction as a promise that settles when the transaction
// does: a write counts as done only once it has committed, never when its
// request succeeded.

/** Runs request callbacks so that an exception aborts the transaction instead of escaping. */
export type Guard = <A extends unknown[]>(callback: (...args: A) => void) => (...args: A) => void;

/**
 * Opens a transaction over `stores` and lets `body` issue its requests;
 * `body` returns a function that gives the result once the transaction has
 * completed. Rejects with the exception that a callback threw, else the
 * transaction's error, else `new Error(abortMessage)`.
 */
export function transact<T>(
  db: IDBDatabase,
  stores: string[],
  mode: IDBTransactionMode,
  abortMessage: string,
  body: (tx: IDBTransaction, guard: Guard) => () => T,
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let thrown: unknown = null;
    const fail = (tx: IDBTransaction, error: unknown) => {
      if (thrown === null) thrown = error;
      try {
        tx.abort();
      } catch {
        // already finished or aborting
      }
    };
    let tx: IDBTransaction;
    try {
      tx = db.transaction(stores, mode);
    } catch (error) {
      reject(error);
      return;
    }
    const guard: Guard =
      (callback) =>
      (...args) => {
        try {
          callback(...args);
        } catch (error) {
          fail(tx, error);
        }
      };
    let result: () => T = () => undefined as T;
    try {
      result = body(tx, guard);
    } catch (error) {
      fail(tx, error);
    }
    tx.oncomplete = () => resolve(result());
    tx.onabort = () => reject(thrown ?? tx.error ?? new Error(abortMessage));
  });
}
