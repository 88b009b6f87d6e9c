import type { TextOperation } from '../sync/operation';
import { EditTracker } from './edit-tracker';
import type { CaretPosition, ShellEditor, ShellEditorFactory, ShellEditorSnapshot } from './editor-surface';
import { EditorMenus } from './editor-menus';
import type { CacheEntry, ListEntry } from './list-model';
import type { SessionEditor } from './note-session';
import type { Timers } from './timers';

export interface EditorLinkHost {
  els: { root: HTMLElement; page: HTMLElement; editorHost: HTMLElement };
  timers: Timers;
  createEditor: ShellEditorFactory;
  /** The current session. */
  session(): {
    readonly list: readonly ListEntry[];
    readonly cache: ReadonlyMap<string, CacheEntry>;
    readonly unsavedNew: boolean;
    openByLink(target: string): Promise<void>;
    back(): Promise<void>;
    forward(): Promise<void>;
  };
  listing: { filterByTag(tag: string): void; clearSearchAndFilter(): void; toTop(): void };
  saver: { edited(): void; editedNow(): Promise<boolean> };
  sync: { localOp(operation: TextOperation): void; caretMoved(position: CaretPosition, mode: string): void; showCursors(): void };
  status: { update(snapshot: ShellEditorSnapshot): void };
}

/**
 * The one editor of the page and its ties to the shell: what it reports
 * goes to the status bar, the editor menus and the save; what the session
 * shows in it never counts as an edit.
 */
export class EditorLink implements SessionEditor {
  private shown!: ShellEditor;
  private menus: EditorMenus | null = null;
  private readonly edits: EditTracker;
  private shownVersion = -1;
  /** Hears every change of the text; `loaded` when the shell showed another note. */
  onText: ((loaded: boolean) => void) | null = null;

  constructor(private readonly host: EditorLinkHost) {
    this.edits = new EditTracker({ timers: host.timers, version: () => this.shown.getSnapshot().version, typing: (on) => host.els.root.classList.toggle('zelvaquip-typing', on) });
  }

  get editor(): ShellEditor {
    return this.shown;
  }

  /** Creates the editor on a note's text and mounts it. */
  mount(text: string, source: boolean, vim: boolean): void {
    const { host } = this;
    const { els } = host;
    els.root.classList.toggle('zelvaquip-mode-source', source);
    const editor = (this.shown = host.createEditor({
      initialText: text,
      viewMode: source ? 'source' : 'hybrid',
      initialVimMode: vim ? 'normal' : 'insert',
      vimEnabled: vim,
      getLinkCandidates: () => host.session().list.map((e) => ({ id: e.id, title: e.title })),
      onOpenWikiLink: (target) => void host.session().openByLink(target),
      onClickTag: (tag) => host.listing.filterByTag(tag),
      onJumpHistory: (direction) => void (direction === 'back' ? host.session().back() : host.session().forward()),
      onLocalOp: (operation) => host.sync.localOp(operation),
      onCursorMove: (position, mode) => host.sync.caretMoved(position, mode),
      onChange: (snapshot) => this.changed(snapshot),
    }));
    this.edits.arm(editor.getSnapshot().version);
    this.menus = new EditorMenus(
      els.page,
      els.editorHost,
      { slash: (i) => editor.executeSlashItem?.(i), link: (i) => editor.executeWikiItem?.(i) },
      (id) => host.session().cache.get(id)?.preview ?? '',
    );
    editor.mount(els.editorHost);
  }

  focus(): void {
    this.shown.focus();
  }

  /** The vim badge: flips between normal and insert mode. */
  toggleVimMode(): void {
    const mode = this.shown.getSnapshot().vim?.mode;
    this.shown.setVimMode?.(mode === 'normal' ? 'insert' : 'normal');
    this.shown.focus();
  }

  private changed(snapshot: ShellEditorSnapshot): void {
    const { host } = this;
    this.menus?.update(snapshot.slash, snapshot.wiki);
    host.status.update(snapshot);
    if (snapshot.version !== this.shownVersion) {
      this.shownVersion = snapshot.version;
      this.onText?.(false);
    }
    if (!this.edits.changed(snapshot.version)) return;
    if (host.session().unsavedNew) {
      host.listing.clearSearchAndFilter();
      host.listing.toTop();
      void host.saver.editedNow();
    } else {
      host.saver.edited();
    }
  }

  // ---- the session's side ------------------------------------------------

  getText(): string {
    return this.shown.getText();
  }

  load(text: string, cursor?: CaretPosition): void {
    this.edits.byShell(() => this.shown.setText(text, cursor));
    this.onText?.(true);
  }

  replace(text: string): void {
    this.edits.byShell(() => this.shown.replaceTextPreservingCursor(text));
  }

  /**
   * Puts recovered text into the open note as an edit of the user's: the
   * save loop writes it like typing, and one undo takes it back out. Only
   * the part that differs is replaced, so the caret and the rest stay put.
   */
  restoreAsEdit(text: string): void {
    const old = this.shown.getText();
    if (old === text) return;
    let start = 0;
    while (start < old.length && start < text.length && old.charCodeAt(start) === text.charCodeAt(start)) start++;
    let tail = 0;
    while (tail < old.length - start && tail < text.length - start && old.charCodeAt(old.length - 1 - tail) === text.charCodeAt(text.length - 1 - tail)) tail++;
    const position = (at: number): CaretPosition => {
      const before = old.slice(0, at);
      const line = before.split('\n').length - 1;
      return { line, col: at - (before.lastIndexOf('\n') + 1) };
    };
    if (this.shown.applyChange) this.shown.applyChange(position(start), position(old.length - tail), text.slice(start, text.length - tail));
    else this.shown.replaceTextPreservingCursor(text);
  }

  caret(): CaretPosition {
    return this.shown.getSnapshot().selection.head;
  }

  insertMode(): void {
    this.shown.setVimMode?.('insert');
  }

  showRemoteCursors(): void {
    this.host.sync.showCursors();
  }
}
