import type { MirrorChange } from '../bridge/records';
import type { CaretPosition } from './editor-surface';
import type { ToastAction } from './toast';

export type { MirrorChange };

/** The editor as the session drives it; text set here never counts as an edit. */
export interface SessionEditor {
  getText(): string;
  /** Shows another note's text, the caret at `cursor` or at the start. */
  load(text: string, cursor?: CaretPosition): void;
  /** The open note changed outside; the caret stays where it can. */
  replace(text: string): void;
  caret(): CaretPosition;
  /** A new note takes typing at once. */
  insertMode(): void;
  /** Shows the collaborators' carets that belong to the active note. */
  showRemoteCursors(): void;
}

/** The notes list, as far as the session moves it. */
export interface SessionList {
  /** Draws the list again from list, cache and active note. */
  render(): void;
  clearSearchAndFilter(): void;
  /** Scrolls the list to its top. */
  toTop(): void;
}

/** The sidebar and editor panes. */
export interface SessionPanes {
  /** The narrow layout shows the notes list in front of the editor. */
  listCoversEditor(): boolean;
  /** Brings the editor forward on the narrow layout when asked, else focuses it. */
  revealOrFocus(reveal: boolean): void;
}

/** The save of the active note (the save loop). */
export interface SessionSaver {
  save(): Promise<boolean>;
  readonly dirty: boolean;
  readonly saving: boolean;
}

export interface SessionHost {
  editor: SessionEditor;
  list: SessionList;
  panes: SessionPanes;
  /** The editor column, whose scroll offset each note remembers. */
  scroller: { scrollTop: number };
  warning: { show(message: string): void };
  toast: { show(message: string, action?: ToastAction, durationMs?: number): void };
  saver: SessionSaver;
  newId(): string;
  /** Remembers the note shown, for the next page load. */
  rememberActive(id: string): void;
  writeClipboard(text: string): Promise<void>;
  /** Deletes through the sync client, which knows the base revision; null without one. */
  syncDelete(): ((id: string) => Promise<void>) | null;
  /** Fills the note cache for what the list now holds. */
  refreshCache(): void;
}
