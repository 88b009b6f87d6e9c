import { h } from './dom';
import type { AssetStorage } from '../store/asset-storage';
import type { TextOperation } from '../sync/operation';
import type { RemoteCursor } from '../editor/view/view-port';
import type { LinkItem, MenuSnapshot, SlashItem } from './editor-menus';

/** A caret position: line and column in UTF-16 code units. */
export interface CaretPosition {
  line: number;
  col: number;
}

/** The part of an editor snapshot the shell reads. */
export interface ShellEditorSnapshot {
  version: number;
  selection: { anchor: CaretPosition; head: CaretPosition };
  stats: { words: number; characters: number; readingMinutes: number };
  /** The modal keys' state, for editors that have them. */
  vim?: { mode: string; pendingKeys: string; searchQuery: string; statusMessage: string };
  /** The slash-command and note-link menus, for editors that have them. */
  slash?: MenuSnapshot<SlashItem>;
  wiki?: MenuSnapshot<LinkItem>;
}

/** What the shell hands an editor when it creates one. */
export interface ShellEditorOptions {
  initialText: string;
  viewMode: 'hybrid' | 'source';
  initialVimMode: 'normal' | 'insert';
  /** Whether vim keys are on at all; off, Escape and typing never change modes. */
  vimEnabled: boolean;
  getLinkCandidates: () => { id: string; title: string }[];
  onOpenWikiLink: (target: string) => void;
  onClickTag: (tag: string) => void;
  onJumpHistory: (direction: 'back' | 'forward') => void;
  /** Every local change of the text, as an operation (for the live channel). */
  onLocalOp: (operation: TextOperation) => void;
  /** The caret at every drawing while the editor has focus. */
  onCursorMove: (position: CaretPosition, mode: string) => void;
  onChange: (snapshot: ShellEditorSnapshot) => void;
}

/**
 * The editor as the shell uses it. The Markdown editor's controller has
 * these members with these meanings; any editor that has them can be mounted.
 */
export interface ShellEditor {
  /** Where images are stored and read from; replaced when the page switches to a folder. */
  setAssetStore?(store: AssetStorage): void;
  mount(host: HTMLElement): () => void;
  getText(): string;
  getSnapshot(): ShellEditorSnapshot;
  /** Loads another note; the caret goes to `caret` (clamped). */
  setText(text: string, caret?: CaretPosition): void;
  /** The open note changed from outside; keeps the caret where it can. */
  replaceTextPreservingCursor(text: string): void;
  /** Replaces a range as the user's own edit: reported as a change and undoable. */
  applyChange?(from: CaretPosition, to: CaretPosition, text: string): unknown;
  focus(): void;
  /** Switches the modal keys' mode, for editors that have them. */
  setVimMode?(mode: 'normal' | 'insert'): void;
  /** Turns the modal keys on or off; off, the editor is in insert mode. */
  setVimEnabled?(on: boolean): void;
  setViewMode?(mode: 'hybrid' | 'source'): void;
  /** Measures and draws again (after a font or layout change). */
  refreshLayout?(): void;
  selectAll?(): void;
  /** Copy, cut or paste through the system clipboard; rejects when the clipboard fails. */
  clipboard?(action: 'copy' | 'cut' | 'paste', reader?: () => Promise<string>): Promise<void>;
  /** Applies another device's edit to the text. */
  applyRemoteOp?(operation: TextOperation): void;
  /** Shows collaborators' carets. */
  setRemoteCursors?(cursors: readonly RemoteCursor[]): void;
  /** Runs the item of an open menu. */
  executeSlashItem?(index: number): void;
  executeWikiItem?(index: number): void;
  /** The note's headings with their lines, for the contents panel. */
  getHeadings?(): { line: number; level: number; title: string }[];
  /** Moves the caret to a heading and scrolls it to the top. */
  goToHeading?(line: number): void;
  /** Switches between the formatted and the raw Markdown view. */
  setViewMode?(mode: 'hybrid' | 'source'): void;
  /** Draws again after the layout around the editor changed. */
  refreshLayout?(): void;
  isFocused?(): boolean;
  /** Where the note's stored images come from. */
  getAssetStore?(): AssetStorage;
}

export type ShellEditorFactory = (options: ShellEditorOptions) => ShellEditor;

function positionAt(text: string, offset: number): CaretPosition {
  const before = text.slice(0, offset);
  const line = before.split('\n').length - 1;
  return { line, col: offset - (before.lastIndexOf('\n') + 1) };
}

function offsetAt(text: string, pos: CaretPosition): number {
  let at = 0;
  for (let l = 0; l < pos.line; l++) {
    const nl = text.indexOf('\n', at);
    if (nl < 0) return text.length;
    at = nl + 1;
  }
  const end = text.indexOf('\n', at);
  return Math.min(at + pos.col, end < 0 ? text.length : end);
}

function countWords(text: string): number {
  let n = 0;
  for (const line of text.split('\n')) n += line.split(/[ \t\r]+/).filter(Boolean).length;
  return n;
}

/**
 * A plain textarea with the editor's members. The page mounts the Markdown
 * editor; this one serves the shell's tests and measurements, where drawing
 * Markdown would only add noise. Ctrl/⌘+Enter opens the [[wiki link]] under
 * the caret, and Alt+←/→ ask for the previous or next note.
 */
export class PlainTextEditor implements ShellEditor {
  private readonly area: HTMLTextAreaElement;
  private version = 0;

  constructor(private readonly options: ShellEditorOptions) {
    this.area = h('textarea', { class: 'zelvaquip-plain-editor', 'aria-label': 'Note text', spellcheck: 'true' });
    this.area.value = options.initialText;
    this.area.addEventListener('input', () => {
      this.version++;
      this.publish();
    });
    this.area.addEventListener('keydown', (e) => this.onKey(e));
  }

  mount(host: HTMLElement): () => void {
    host.classList.add('zelvaquip-host');
    host.appendChild(this.area);
    this.publish();
    return () => this.area.remove();
  }

  getText(): string {
    return this.area.value;
  }

  getSnapshot(): ShellEditorSnapshot {
    const text = this.area.value;
    const anchor = positionAt(text, this.area.selectionStart);
    const head = positionAt(text, this.area.selectionEnd);
    const words = countWords(text);
    return {
      version: this.version,
      selection: { anchor, head },
      stats: { words, characters: text.length, readingMinutes: Math.max(1, Math.ceil(words / 220)) },
    };
  }

  setText(text: string, caret: CaretPosition = { line: 0, col: 0 }): void {
    this.area.value = text;
    const at = offsetAt(text, caret);
    this.area.setSelectionRange(at, at);
    this.version++;
    this.publish();
  }

  replaceTextPreservingCursor(text: string): void {
    const start = Math.min(this.area.selectionStart, text.length);
    const end = Math.min(this.area.selectionEnd, text.length);
    this.area.value = text;
    this.area.setSelectionRange(start, end);
    this.version++;
    this.publish();
  }

  applyChange(from: CaretPosition, to: CaretPosition, text: string): void {
    const value = this.area.value;
    this.area.setRangeText(text, offsetAt(value, from), offsetAt(value, to), 'end');
    this.version++;
    this.publish();
  }

  focus(): void {
    this.area.focus({ preventScroll: true });
  }

  private publish(): void {
    this.options.onChange(this.getSnapshot());
  }

  private onKey(e: KeyboardEvent): void {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      const target = wikiLinkAt(this.area.value, this.area.selectionStart);
      if (target != null) {
        e.preventDefault();
        this.options.onOpenWikiLink(target);
      }
    } else if (e.altKey && !e.ctrlKey && !e.metaKey && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
      e.preventDefault();
      this.options.onJumpHistory(e.key === 'ArrowLeft' ? 'back' : 'forward');
    }
  }
}

/** The target of the [[wiki link]] containing offset, without a "|label". */
export function wikiLinkAt(text: string, offset: number): string | null {
  const lineStart = text.lastIndexOf('\n', offset - 1) + 1;
  const nl = text.indexOf('\n', offset);
  const line = text.slice(lineStart, nl < 0 ? text.length : nl);
  const col = offset - lineStart;
  for (const m of line.matchAll(/\[\[([^[\]]+?)\]\]/g)) {
    const from = m.index;
    if (col >= from && col <= from + m[0].length) return m[1].split('|')[0];
  }
  return null;
}
