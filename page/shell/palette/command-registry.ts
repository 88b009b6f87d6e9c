import type { QuickItem } from '../quick-open/quick-item';

/** Gives the palette's items of one feature, built afresh for the note open at that moment. */
export type CommandSource = () => readonly QuickItem[];

/**
 * The command palette's sources of actions besides the shell's own note
 * actions. Features register once; their items come first, in the order the
 * features registered.
 */
export class CommandRegistry {
  private readonly sources: CommandSource[] = [];

  /** Adds a source; returns the function that removes it again. */
  register(source: CommandSource): () => void {
    this.sources.push(source);
    return () => {
      const at = this.sources.indexOf(source);
      if (at >= 0) this.sources.splice(at, 1);
    };
  }

  /** Every registered item; a source that throws gives none instead of emptying the palette. */
  items(): QuickItem[] {
    const out: QuickItem[] = [];
    for (const source of this.sources) {
      try {
        out.push(...source());
      } catch {
        // One broken feature leaves the other actions usable.
      }
    }
    return out;
  }
}
