// One operation at a time: the queue of a store whose operations read and
// change shared state across awaits.

/**
 * Runs tasks one after another in the order they were queued. A task starts
 * only when the previous one has settled, whatever its outcome; each caller
 * gets its own task's result or failure.
 */
export class SerialQueue {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(task: () => Promise<T>): Promise<T> {
    const result = this.tail.then(task);
    this.tail = result.catch(() => undefined);
    return result;
  }
}
