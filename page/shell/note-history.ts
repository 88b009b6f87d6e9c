/** How many notes "back" remembers. */
export const BACK_LIMIT = 50;

/**
 * The back and forward stacks between notes. Invariants: at most 50 back
 * entries (the oldest go first); a new visit empties the forward stack; a
 * step moves the note left on one stack onto the other.
 */
export class NoteHistory {
  readonly back: string[] = [];
  readonly forward: string[] = [];

  /** A visit that leaves `id`. */
  visitFrom(id: string): void {
    this.back.push(id);
    if (this.back.length > BACK_LIMIT) this.back.shift();
    this.forward.length = 0;
  }

  /**
   * Pops the newest entry of one stack that `exists` still accepts (notes
   * deleted since they were visited are stepped over) and pushes `current`
   * on the other; null when none is left.
   */
  step(direction: 'back' | 'forward', current: string, exists: (id: string) => boolean): string | null {
    const from = direction === 'back' ? this.back : this.forward;
    const to = direction === 'back' ? this.forward : this.back;
    let id = from.pop();
    while (id !== undefined && !exists(id)) id = from.pop();
    if (id === undefined) return null;
    to.push(current);
    return id;
  }

  clear(): void {
    this.back.length = 0;
    this.forward.length = 0;
  }
}
