import type { HistoryPort } from './settings-view';

/**
 * A history kept in memory, for tests of code that moves through the
 * History API. Going back or forward calls `onPop` at once, where a browser
 * would fire "popstate" a moment later; code that works with either waits
 * for the event and never for the call.
 */
export class MemoryHistory implements HistoryPort {
  readonly entries: unknown[] = [null];
  index = 0;
  onPop: () => void = () => undefined;

  get state(): unknown {
    return this.entries[this.index];
  }

  pushState(state: unknown): void {
    this.entries.splice(this.index + 1);
    this.entries.push(structuredClone(state));
    this.index++;
  }

  replaceState(state: unknown): void {
    this.entries[this.index] = structuredClone(state);
  }

  go(delta: number): void {
    const next = Math.max(0, Math.min(this.entries.length - 1, this.index + delta));
    if (next === this.index) return;
    this.index = next;
    this.onPop();
  }

  back(): void {
    this.go(-1);
  }
}
