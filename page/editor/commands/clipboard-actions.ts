// Paste, copy and cut on the editor's selection, and their round trip through
// the system clipboard. The clipboard itself is reached only through the
// reader and writer the editor is given, so this module knows no platform.
//
// Invariant: a paste (or the deletion of a cut) that waited for the clipboard
// acts only if, when the wait ends, the editor still has focus and neither
// the selection object nor the buffer version changed meanwhile.

import { pasteText } from './inline-markup';
import { isCollapsed, normalizeLineEndings, selectionRange } from '../model/position';
import type { Position, Selection } from '../model/position';
import type { TextBuffer } from '../model/text-buffer';

/** What the clipboard actions read from, and do to, the editor. */
export interface ClipboardHost {
  readonly buffer: TextBuffer;
  /** The selection object itself: a new object means the user moved on. */
  currentSelection(): Selection;
  isFocused(): boolean;
  /** The editor's single change path, selection collapsed after the text. */
  applyChange(from: Position, to: Position, text: string): void;
  /** Deletes a non-collapsed selection (caret at its start); false for a caret. */
  deleteSelection(): boolean;
}

/** The system clipboard's plain text. */
export interface ClipboardAccess {
  read(): Promise<string>;
  write(text: string): Promise<void>;
}

export type ClipboardAction = 'copy' | 'cut' | 'paste';

export class ClipboardActions {
  constructor(
    private readonly host: ClipboardHost,
    private readonly access: ClipboardAccess,
  ) {}

  /** Replaces the selection by `text`; a web address over a one-line selection becomes a link. */
  paste(text: string): void {
    const pasted = normalizeLineEndings(text);
    const { from, to } = selectionRange(this.host.currentSelection());
    this.host.applyChange(from, to, pasteText(this.host.buffer.getRangeText({ from, to }), pasted));
  }

  /** The selected text, or null for a collapsed selection. */
  copy(): string | null {
    const selection = this.host.currentSelection();
    if (isCollapsed(selection)) return null;
    return this.host.buffer.getRangeText(selectionRange(selection));
  }

  /** The selected text, deleted (caret at its start); null for a collapsed selection. */
  cut(): string | null {
    const text = this.copy();
    if (text !== null) this.host.deleteSelection();
    return text;
  }

  /**
   * Copy, cut or paste through the system clipboard (`reader` replaces the
   * clipboard's reader for one paste). Clipboard failures reject.
   */
  async run(action: ClipboardAction, reader?: () => Promise<string>): Promise<void> {
    const host = this.host;
    const selection = host.currentSelection();
    const version = host.buffer.version;
    const unchanged = (): boolean => host.isFocused() && host.currentSelection() === selection && host.buffer.version === version;
    if (action === 'paste') {
      const text = await (reader ?? (() => this.access.read()))();
      if (text !== '' && unchanged()) this.paste(text);
      return;
    }
    const text = this.copy();
    if (text === null) return;
    await this.access.write(text);
    if (action === 'cut' && unchanged()) host.deleteSelection();
  }
}
