import type { RemoteCursor } from '../editor/view/view-port';

/** Colours of collaborators' carets, picked by client id. */
export const CURSOR_PALETTE = ['#2563eb', '#0d9488', '#7c3aed', '#d97706', '#db2777', '#059669'] as const;

export const FALLBACK_LABEL = 'Other device';
export const MAX_LABEL_POINTS = 48;

/** The palette entry of a client id: a 31-fold string hash in signed 32 bits. */
export function cursorColor(clientId: string): string {
  let h = 0;
  for (let i = 0; i < clientId.length; i++) h = (Math.imul(h, 31) + clientId.charCodeAt(i)) | 0;
  return CURSOR_PALETTE[Math.abs(h) % CURSOR_PALETTE.length];
}

// Control characters, and the format characters that reorder or hide text
// (bidirectional overrides and isolates, zero-width marks), could make a
// label pose as another device's or spill over the editor.
const UNSAFE = /[\p{Cc}\u200b-\u200f\u202a-\u202e\u2060-\u2069\ufeff]/gu;

/** A display name as a caret's label: plain text of at most 48 code points; "Other device" when blank. */
export function cursorLabel(displayName: string): string {
  const clean = displayName.replace(UNSAFE, ' ').trim();
  if (clean === '') return FALLBACK_LABEL;
  const points = Array.from(clean);
  return points.length > MAX_LABEL_POINTS ? points.slice(0, MAX_LABEL_POINTS).join('').trimEnd() : clean;
}

/**
 * Collaborators' carets by client id, as presence frames last placed them.
 * Invariant: the own client never has an entry; every entry has a palette
 * colour and a non-blank label.
 */
export class RemoteCursorBook {
  private readonly byClient = new Map<string, RemoteCursor>();

  constructor(private readonly ownId: string) {}

  /** Stores a caret; false when the frame names no other client. */
  place(frame: { clientId: string; noteId: string; line: number; col: number; mode: string; displayName: string }): boolean {
    if (frame.clientId === '' || frame.clientId === this.ownId) return false;
    this.byClient.set(frame.clientId, {
      clientId: frame.clientId,
      noteId: frame.noteId,
      line: Math.max(0, frame.line),
      col: Math.max(0, frame.col),
      mode: frame.mode || 'normal',
      color: cursorColor(frame.clientId),
      label: cursorLabel(frame.displayName),
    });
    return true;
  }

  /** Removes a client's caret; true when there was one. */
  remove(clientId: string): boolean {
    return this.byClient.delete(clientId);
  }

  /** Forgets every caret; true when there were any. */
  clear(): boolean {
    const had = this.byClient.size > 0;
    this.byClient.clear();
    return had;
  }

  list(): RemoteCursor[] {
    return [...this.byClient.values()];
  }
}
