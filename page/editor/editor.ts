// The controller of the Markdown editor. It owns the text (buffer, undo
// history, line model, statistics), the selection, the menus, the commands
// and the agents' drafts, and turns every input into edits. The text model
// lives in model/, what keys and menus do in commands/ (neither knows the
// page), and the drawing in view/, reached only through the EditorView seam.
//
// Invariants:
// - Every local change of the text goes through `applyChange`, which keeps
//   buffer, line model, statistics, history and drafts in step and reports
//   the change as an operation: applying it to the text before gives the
//   text after.
// - `stats.totalChars` is the length of the text; `lineModel` describes
//   every line of the buffer.
// - Every change of the selection goes through `setSelection`: it is
//   clamped and never splits a surrogate pair, and it is replaced by a new
//   object whenever it changes, so that an asynchronous step can tell
//   whether the user moved on.
// - Listeners get one snapshot per step (a key, an input, a press, a call
//   from outside), however many parts of the state the step changed.
// - Undo records name positions of the text as it is now: a collaborator's
//   operation moves them along (or drops those it overlaps), and a text
//   replaced from outside clears them.

import type { AssetStorage } from '../store/asset-storage';
import { MemoryAssetStore } from '../store/asset-memory-store';
import { prepareImage } from '../store/image-preparation';
import type { PreparedImage } from '../store/image-preparation';
import { diffToOperation, isIdentityOperation, operationFromEdit, transformOffset } from '../sync/operation';
import type { TextOperation } from '../sync/operation';
import { AgentInvocation } from './commands/agent-invocation';
import type { SendWriting } from './commands/agent-invocation';
import { CaretMenus, typedTrigger } from './commands/caret-menus';
import { backspaceStart, caretKeyTarget, deleteForwardEnd, modifiedArrowTarget, pageTarget, textEndTarget } from './commands/caret-motion';
import { ClipboardActions } from './commands/clipboard-actions';
import type { ClipboardAction } from './commands/clipboard-actions';
import { builtInCommands, CommandRegistry } from './commands/commands';
import type { CommandContext, EditorCommand, WritingAgent } from './commands/commands';
import { headingBackspace, headingHome } from './commands/heading-keys';
import { insertImage } from './commands/image-insertion';
import { linkMarkup, toggleMarker, WRAP_PARTNERS, wrapSelection } from './commands/inline-markup';
import {
  detectKeyPlatform,
  isArrowKey,
  isCaretKey,
  isCompositionKey,
  isPageKey,
  menuKeyAction,
  SHORTCUT_MARKERS,
  shortcutAction,
} from './commands/keys';
import type { ArrowKey, CaretKey, EditorKeyEvent, KeyPlatform, PageKey } from './commands/keys';
import { linkAddress, linkTokenAt } from './commands/links';
import { copyMenu } from './commands/menu-state';
import { wikiLinkMarkup } from './commands/wiki-link-markup';
import { dragFromUnit, pressUnit } from './commands/press-selection';
import type { LinkCandidate, MenuState } from './commands/menu-state';
import { planSmartEnter } from './commands/smart-enter';
import type { KeyPlan } from './commands/smart-enter';
import { planSmartTab } from './commands/smart-tab';
import { VimController } from './commands/vim/vim-controller';
import type { CreateVim, VimEngine, VimHost, VimMode, VimSnapshot } from './commands/vim-port';
import { snapToCodePointBoundary } from './model/code-point';
import { rebaseHistory } from './model/history-rebase';
import { LineModel } from './model/line-model';
import {
  collapsedSelection,
  copySelection,
  isCollapsed,
  normalizeLineEndings,
  orderedRange,
  positionsEqual,
  selectionRange,
} from './model/position';
import type { Position, Range, Selection } from './model/position';
import { operationToReplacements } from './model/remote-edits';
import { TextBuffer } from './model/text-buffer';
import type { EditResult } from './model/text-buffer';
import { TextStats } from './model/text-stats';
import type { EditorStats } from './model/text-stats';
import { UndoHistory } from './model/undo-history';
import { trimWhiteSpace } from './model/white-space';
import { WritingDrafts } from './model/writing-drafts';
import type { DraftRequest } from './model/writing-drafts';
import { pickImageWithInput } from './view/image-picker';
import { openInNewContext } from './view/open-link';
import type {
  CreateEditorView,
  EditorView,
  EditorViewHost,
  PointerPress,
  PressTarget,
  RemoteCursor,
  ViewMode,
} from './view/view-port';

/** The state published to listeners after each change. */
export interface EditorSnapshot {
  version: number;
  selection: Selection;
  viewMode: ViewMode;
  vim: VimSnapshot;
  stats: EditorStats;
  slash: MenuState<EditorCommand>;
  wiki: MenuState<LinkCandidate>;
}

export type SnapshotListener = (snapshot: EditorSnapshot) => void;

export type { SendWriting } from './commands/agent-invocation';

export interface EditorOptions {
  initialText?: string;
  viewMode?: ViewMode;
  /** Where images go; a MemoryAssetStore by default. */
  assetStore?: AssetStorage;
  /** The notes a wiki link may point to; without it the wiki-link menu never opens. */
  getLinkCandidates?: () => readonly LinkCandidate[];
  onOpenWikiLink?: (target: string) => void;
  /** Called with the tag in lower case, without "#". */
  onClickTag?: (tag: string) => void;
  onJumpHistory?: (direction: 'back' | 'forward') => void;
  /** Every local change of the text, as an operation on the text before it. */
  onLocalOp?: (op: TextOperation) => void;
  /** The caret and vim mode at every drawing while the editor has focus. */
  onCursorMove?: (position: Position, mode: VimMode) => void;
  /** Anything but "normal" is applied at construction. */
  initialVimMode?: VimMode;
  /** Whether vim keys are on (default true); off means insert mode for good, as `setVimEnabled(false)`. */
  vimEnabled?: boolean;
  onChange?: SnapshotListener;

  /** Builds the view on `mount`; without one the editor runs headless. */
  createView?: CreateEditorView;
  /** Builds the modal key interpreter; the vim interpreter by default. */
  createVim?: CreateVim;
  /** Which modifier the shortcuts use; detected from the browser by default. */
  keyPlatform?: KeyPlatform;
  /** Wall clock for undo coalescing. */
  now?: () => number;
  /** Schedules a drawing; the next animation frame by default. */
  requestFrame?: (callback: () => void) => unknown;
  cancelFrame?: (handle: unknown) => void;
  /** Runs background work (counting a long note's words) when the page is idle; a zero timeout by default. */
  scheduleIdle?: (callback: () => void) => unknown;
  /** Reads the clipboard's text for paste; the web clipboard by default (the page injects the platform's). */
  readClipboard?: () => Promise<string>;
  /** Writes the clipboard's text for copy and cut; the web clipboard by default. */
  writeClipboard?: (text: string) => Promise<void>;
  /** Opens an address in a new browsing context. */
  openUrl?: (address: string) => void;
  /** Prepares an image for storage (downscaling, WebP). */
  prepareImage?: (image: Blob) => Promise<PreparedImage>;
  /** Lets the user choose one image file; null when cancelled. */
  pickFile?: () => Promise<File | null>;
}

/** A heading of the note, for the contents panel. */
export interface HeadingEntry {
  line: number;
  level: number;
  title: string;
}

/** The first line that is not blank, with its drawn element when it is drawn. */
export interface TitleLine {
  text: string;
  element: HTMLElement | null;
}


/** Characters whose words one idle slice counts: a few milliseconds of work. */
const IDLE_COUNT_BUDGET = 250_000;

export class Editor implements EditorViewHost {
  readonly buffer: TextBuffer;
  readonly history: UndoHistory;
  readonly lineModel: LineModel;
  readonly drafts = new WritingDrafts();
  readonly commands = new CommandRegistry();
  readonly vim: VimEngine;

  private readonly stats: TextStats;
  private readonly options: EditorOptions;
  private readonly platform: KeyPlatform;
  private selection: Selection = collapsedSelection({ line: 0, col: 0 });
  private viewMode: ViewMode;
  private vimEnabled = true;
  private focused = false;
  private dragging = false;
  /** The word or line a double or triple press selected, while its drag lasts. */
  private dragUnit: Range | null = null;
  private remoteCursors: RemoteCursor[] = [];
  private readonly agents: AgentInvocation;
  private imeDeletionAt: Selection | null = null;
  private readonly menus: CaretMenus;
  private readonly listeners = new Set<SnapshotListener>();
  private assetStore: AssetStorage;
  private view: EditorView | null = null;
  private mounted = false;
  private frame: unknown = null;
  private followPending = false;
  /** How many steps are running; their snapshot goes out when the outermost ends. */
  private stepDepth = 0;
  private snapshotDue = false;
  private readonly clipboardActions: ClipboardActions;
  private idleCountScheduled = false;

  constructor(options: EditorOptions = {}) {
    this.options = options;
    this.platform = options.keyPlatform ?? detectKeyPlatform(globalThis.navigator);
    this.viewMode = options.viewMode ?? 'hybrid';
    this.assetStore = options.assetStore ?? new MemoryAssetStore();
    this.buffer = new TextBuffer(options.initialText ?? '');
    this.history = new UndoHistory(options.now);
    this.lineModel = new LineModel(this.buffer);
    this.stats = new TextStats(this.buffer.getLines(), (line) => this.buffer.getLineText(line));
    this.commands.registerMany(builtInCommands());
    this.agents = new AgentInvocation({
      buffer: this.buffer,
      lineModel: this.lineModel,
      commands: this.commands,
      currentSelection: () => this.selection,
      slashMenu: () => this.menus.slash.state,
      applyChange: (from, to, text) => {
        this.applyChange(from, to, text);
      },
    });
    this.menus = new CaretMenus({
      caret: () => (this.vim.getMode() === 'insert' && isCollapsed(this.selection) ? this.selection.head : null),
      lineText: (line) => this.buffer.getLineText(line),
      searchSlash: (query) => this.commands.searchSlash(query),
      linkCandidates: options.getLinkCandidates,
      changed: () => this.notify(),
    });
    this.clipboardActions = new ClipboardActions(
      {
        buffer: this.buffer,
        currentSelection: () => this.selection,
        isFocused: () => this.focused,
        applyChange: (from, to, text) => {
          this.applyChange(from, to, text);
        },
        deleteSelection: () => this.deleteSelection(),
      },
      {
        read: options.readClipboard ?? (() => navigator.clipboard.readText()),
        write: options.writeClipboard ?? ((text) => navigator.clipboard.writeText(text)),
      },
    );
    this.vim = (options.createVim ?? ((buffer, host) => new VimController(buffer, host)))(this.buffer, this.vimHost());
    if (options.vimEnabled === false) this.setVimEnabled(false);
    else if (options.initialVimMode && options.initialVimMode !== 'normal') this.vim.setMode(options.initialVimMode);
    if (options.onChange) this.listeners.add(options.onChange);
    this.countWordsLater();
  }

  /**
   * A long note's words are counted in slices while the page is idle, so
   * that opening it or typing in a long line never waits for them; the
   * snapshot after the last slice carries the exact count.
   */
  private countWordsLater(): void {
    if (!this.stats.pending || this.idleCountScheduled) return;
    this.idleCountScheduled = true;
    const schedule = this.options.scheduleIdle ?? ((callback: () => void) => setTimeout(callback, 0));
    schedule(() => {
      this.idleCountScheduled = false;
      if (this.stats.countSome(IDLE_COUNT_BUDGET)) this.notify();
      else this.countWordsLater();
    });
  }

  // ---------------------------------------------------------------- reading

  getText(): string {
    return this.buffer.getText();
  }

  getSelection(): Selection {
    return copySelection(this.selection);
  }

  getViewMode(): ViewMode {
    return this.viewMode;
  }

  getVimMode(): VimMode {
    return this.vim.getMode();
  }

  isFocused(): boolean {
    return this.focused;
  }

  getAssetStore(): AssetStorage {
    return this.assetStore;
  }

  /** Collaborators' carets, clamped into the text as it is now: a caret may predate an edit that shortened it. */
  getRemoteCursors(): readonly RemoteCursor[] {
    return this.remoteCursors.map((c) => ({ ...c, ...this.buffer.clampPosition(c) }));
  }

  getSnapshot(): EditorSnapshot {
    return {
      version: this.buffer.version,
      selection: copySelection(this.selection),
      viewMode: this.viewMode,
      vim: this.vim.getSnapshot(),
      stats: this.stats.snapshot(),
      slash: copyMenu(this.menus.slash.state),
      wiki: copyMenu(this.menus.wiki.state),
    };
  }

  /** Adds a snapshot listener; returns the function that removes it. */
  subscribe(listener: SnapshotListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** The first line that is not blank; null when all are blank or the editor is not mounted. */
  getTitleLine(): TitleLine | null {
    if (!this.mounted) return null;
    const lines = this.buffer.getLines();
    for (let i = 0; i < lines.length; i++) {
      if (trimWhiteSpace(lines[i]) !== '') return { text: lines[i], element: this.view?.lineElement(i) ?? null };
    }
    return null;
  }

  /** Every heading with a non-empty title, in order. */
  getHeadings(): HeadingEntry[] {
    const out: HeadingEntry[] = [];
    for (let i = 0; i < this.lineModel.lineCount; i++) {
      const parsed = this.lineModel.getLine(i);
      if (parsed.headingLevel === undefined) continue;
      const title = parsed.raw.slice(parsed.contentStartCol).trim();
      if (title !== '') out.push({ line: i, level: parsed.headingLevel, title });
    }
    return out;
  }

  // -------------------------------------------------------------- lifecycle

  /** Mounts the view in `host`; returns the function that takes it down again. */
  mount(host: HTMLElement): () => void {
    if (this.mounted) this.unmount();
    this.mounted = true;
    this.view = this.options.createView ? this.options.createView(host, this) : null;
    this.renderNow(true);
    this.notify();
    return () => this.unmount();
  }

  private unmount(): void {
    if (!this.mounted) return;
    this.drafts.clear();
    if (this.frame !== null) this.cancelFrame(this.frame);
    this.frame = null;
    this.followPending = false;
    this.view?.destroy();
    this.view = null;
    this.mounted = false;
    this.focused = false;
    this.dragging = false;
  }

  focus(): void {
    this.view?.focus();
  }

  /** Loads another note: history, drafts and menus are forgotten; no operation is reported. */
  setText(text: string, caret: Position = { line: 0, col: 0 }): void {
    this.step(() => {
      this.agents.forget();
      this.drafts.clear();
      this.buffer.reset(text);
      this.history.clear();
      this.lineModel.rebuild(this.buffer);
      this.stats.rebuild(this.buffer.getLines());
      this.countWordsLater();
      this.imeDeletionAt = null;
      this.menus.closeAll();
      this.setSelection(collapsedSelection(caret), true);
      this.renderNow(true);
    });
  }

  /**
   * The open note was changed from outside. The selection is kept (clamped);
   * the undo history is cleared, since its records name positions of the
   * text that was replaced. No operation is reported.
   */
  replaceTextPreservingCursor(text: string): void {
    const normalized = normalizeLineEndings(text);
    const old = this.buffer.getText();
    this.agents.forget();
    this.step(() => {
      if (normalized !== old) {
        if (this.drafts.active) this.drafts.change(diffToOperation(old, normalized));
        this.buffer.reset(normalized);
        this.history.clear();
        this.lineModel.rebuild(this.buffer);
        this.stats.rebuild(this.buffer.getLines());
        this.countWordsLater();
        this.setSelection(this.selection, false);
        this.imeDeletionAt = null;
        this.menus.refreshOpen();
      }
      this.renderNow(false);
      this.notify();
    });
  }

  /**
   * Applies a collaborator's operation as the narrow edits it makes. The
   * selection moves through it (text inserted at the caret goes before the
   * caret); undo records are moved along, and those it overlaps are dropped
   * with all older ones. Nothing is reported back.
   */
  applyRemoteOp(op: TextOperation): void {
    if (isIdentityOperation(op)) return;
    const replacements = operationToReplacements(this.buffer.getLines(), op);
    if (replacements.length === 0) return;
    this.agents.forget();
    if (this.drafts.active) this.drafts.change(op);
    const anchor = transformOffset(this.buffer.positionToOffset(this.selection.anchor), op);
    const head = transformOffset(this.buffer.positionToOffset(this.selection.head), op);
    for (let i = replacements.length - 1; i >= 0; i--) {
      const r = replacements[i];
      this.commitToModel(this.buffer.apply({ range: { from: r.from, to: r.to }, text: r.text }));
    }
    rebaseHistory(this.history, replacements);
    this.step(() => {
      this.setSelection({ anchor: this.buffer.offsetToPosition(anchor), head: this.buffer.offsetToPosition(head) }, false);
      this.imeDeletionAt = null;
      this.menus.refreshOpen();
      this.renderNow(false);
    });
  }

  /** Schedules a drawing (after font or layout changes). */
  refreshLayout(followCaret = false): void {
    this.scheduleRender(followCaret);
  }

  setViewMode(mode: ViewMode): void {
    if (mode === this.viewMode) return;
    this.viewMode = mode;
    this.renderNow(false);
    this.notify();
  }

  /** Vim keys on: normal mode. Off: insert mode, and typing is grouped for undo by time only. */
  setVimEnabled(on: boolean): void {
    this.vimEnabled = on;
    this.vim.setMode(on ? 'normal' : 'insert');
    if (!on) while (this.history.groupDepth > 0) this.history.endGroup();
  }

  setVimMode(mode: VimMode): void {
    this.vim.setMode(this.vimEnabled ? mode : 'insert');
  }

  setAssetStore(store: AssetStorage): void {
    this.assetStore = store;
    this.renderNow(false);
  }

  setRemoteCursors(cursors: readonly RemoteCursor[]): void {
    this.remoteCursors = cursors.slice();
    this.view?.updateRemoteCursors(this.getRemoteCursors());
  }

  selectAll(): void {
    const last = this.buffer.lineCount - 1;
    this.setSelection({ anchor: { line: 0, col: 0 }, head: { line: last, col: this.buffer.getLineLength(last) } }, true);
  }

  /** Puts the caret on a heading's text and scrolls it to the top. */
  goToHeading(line: number): void {
    if (!Number.isInteger(line) || line < 0 || line >= this.lineModel.lineCount) return;
    const parsed = this.lineModel.getLine(line);
    if (parsed.headingLevel === undefined) return;
    this.step(() => {
      this.menus.closeAll();
      if (this.vim.getMode() !== 'insert') this.vim.setMode('normal');
      this.setSelection(collapsedSelection({ line, col: parsed.contentStartCol }), true);
      // Scrolling the heading up measures the drawing, so it is drawn now.
      this.renderNow(true);
      this.view?.scrollLineToTop(line);
    });
  }

  // ------------------------------------------------------------ change path

  /**
   * The one path of every local change: replaces `from` … `to` by `text`.
   * The selection afterwards is, with `preserveSelection`, the old one moved
   * through the change; else `after` (a caret or a whole selection, clamped);
   * else a caret at the end of the inserted text. `coalesceKey` lets the
   * history join quick typing into one record; `preserveSelection` makes the
   * change a record of its own even inside an open group.
   */
  applyChange(
    from: Position,
    to: Position,
    text: string,
    after?: Position | Selection,
    coalesceKey?: string,
    preserveSelection = false,
  ): EditResult {
    const before = copySelection(this.selection);
    // No change may leave half of a surrogate pair: a span that starts or
    // ends inside a pair is widened to the whole pair.
    const ordered = orderedRange(this.buffer.clampPosition(from), this.buffer.clampPosition(to));
    const range = { from: this.snapped(ordered.from, false), to: this.snapped(ordered.to, true) };
    const insert = normalizeLineEndings(text);
    const start = this.buffer.positionToOffset(range.from);
    const end =
      range.from.line === range.to.line ? start + (range.to.col - range.from.col) : this.buffer.positionToOffset(range.to);
    const op = operationFromEdit(this.stats.totalChars, start, Math.max(0, end - start), insert);

    if (this.drafts.active) this.drafts.change(op);
    this.agents.follow(op, start, end);
    let movedAnchor = 0;
    let movedHead = 0;
    if (preserveSelection) {
      movedAnchor = transformOffset(this.buffer.positionToOffset(before.anchor), op);
      movedHead = transformOffset(this.buffer.positionToOffset(before.head), op);
    }

    const result = this.buffer.apply({ range, text: insert });
    this.commitToModel(result);

    return this.step(() => {
      let next: Selection;
      if (preserveSelection) {
        next = { anchor: this.buffer.offsetToPosition(movedAnchor), head: this.buffer.offsetToPosition(movedHead) };
      } else if (after && 'anchor' in after) {
        next = after;
      } else if (after) {
        next = collapsedSelection(after);
      } else {
        next = collapsedSelection(result.inverseChanges[0]?.range.to ?? range.from);
      }
      this.setSelection(next, !preserveSelection);

      if (preserveSelection) this.history.recordSeparate(result, before, this.selection);
      else this.history.record(result, before, this.selection, coalesceKey);

      // Drawn at once: whoever changed the text may measure the result.
      this.renderNow(!preserveSelection);
      if (preserveSelection) this.menus.refreshOpen();
      if (!isIdentityOperation(op)) this.options.onLocalOp?.(op);
      return result;
    });
  }

  /** The line model and statistics follow one buffer change. */
  private commitToModel(result: EditResult): void {
    this.lineModel.update(this.buffer, result.dirtyFromLine, result.dirtyToLine, result.lineDelta);
    this.stats.applyEdit(this.buffer.getLines(), result);
    this.countWordsLater();
  }

  undo(): boolean {
    return this.replay('undo');
  }

  redo(): boolean {
    return this.replay('redo');
  }

  private replay(direction: 'undo' | 'redo'): boolean {
    this.agents.forget();
    const track = this.options.onLocalOp !== undefined || this.drafts.active;
    const oldText = track ? this.buffer.getText() : '';
    const replayed = direction === 'undo' ? this.history.undo(this.buffer) : this.history.redo(this.buffer);
    if (!replayed) return false;
    this.commitToModel(replayed.result);
    this.step(() => {
      this.setSelection(replayed.selection, true);
      this.imeDeletionAt = null;
      this.menus.slash.close();
      if (track) {
        const op = diffToOperation(oldText, this.buffer.getText());
        if (this.drafts.active) this.drafts.change(op);
        if (!isIdentityOperation(op)) this.options.onLocalOp?.(op);
      }
      this.renderNow(true);
    });
    return true;
  }

  // ---------------------------------------------------------------- drawing

  /** Runs a drawing on the next frame, following the caret if any request asked to. */
  scheduleRender(followCaret: boolean): void {
    if (!this.mounted) return;
    this.followPending ||= followCaret;
    if (this.frame !== null) return;
    this.frame = this.requestFrame(() => {
      this.frame = null;
      const follow = this.followPending;
      this.followPending = false;
      this.renderNow(follow);
    });
  }

  /**
   * Draws at once, taking over a scheduled drawing unless that one would
   * follow the caret and this one would not. Open menus take the caret
   * rectangle as their anchor; when that moves them, listeners hear of it.
   */
  renderNow(followCaret: boolean): void {
    if (!this.mounted) return;
    if (this.frame !== null && (followCaret || !this.followPending)) {
      this.cancelFrame(this.frame);
      this.frame = null;
      this.followPending = false;
    }
    const rect = this.view ? this.view.render(followCaret) : null;
    if (this.focused) this.options.onCursorMove?.({ ...this.selection.head }, this.vim.getMode());
    if (rect) this.menus.anchorAt(rect);
  }

  private requestFrame(callback: () => void): unknown {
    if (this.options.requestFrame) return this.options.requestFrame(callback);
    if (typeof requestAnimationFrame === 'function') return requestAnimationFrame(callback);
    return setTimeout(callback, 16);
  }

  private cancelFrame(handle: unknown): void {
    if (this.options.cancelFrame) this.options.cancelFrame(handle);
    else if (typeof cancelAnimationFrame === 'function' && typeof handle === 'number') cancelAnimationFrame(handle);
    else clearTimeout(handle as ReturnType<typeof setTimeout>);
  }

  private emit(): void {
    if (this.listeners.size === 0) return;
    const snapshot = this.getSnapshot();
    for (const listener of [...this.listeners]) listener(snapshot);
  }

  /** Publishes a snapshot now, or when the step in progress ends. */
  private notify(): void {
    if (this.stepDepth > 0) this.snapshotDue = true;
    else this.emit();
  }

  /** Runs `work` as one step: listeners get one snapshot at its end, if any part of it notified. */
  private step<T>(work: () => T): T {
    this.stepDepth++;
    try {
      return work();
    } finally {
      if (--this.stepDepth === 0 && this.snapshotDue) {
        this.snapshotDue = false;
        this.emit();
      }
    }
  }

  /**
   * The one path of every selection change, as `applyChange` is of every
   * text change: both ends are clamped into the text and moved off the
   * middle of a surrogate pair, the selection becomes a new object, a
   * drawing is scheduled (following the caret when `follow`) and listeners
   * are notified once.
   */
  private setSelection(next: Selection, follow: boolean): void {
    this.selection = this.clampSelection(next);
    this.scheduleRender(follow);
    this.notify();
  }

  // ------------------------------------------------------------------ menus

  /** Chooses a slash-menu item: the typed "/query" is removed and the command runs. */
  executeSlashItem(index: number): void {
    const menu = this.menus.slash.state;
    const item = menu.open ? menu.items[index] : undefined;
    if (!item) return;
    this.step(() => {
      this.menus.slash.close();
      if (item.id.startsWith('agent.')) {
        item.execute(this.createCommandContext());
      } else {
        const typed = typedTrigger(menu, '/', this.selection, this.buffer.getLines());
        if (!typed) return;
        this.applyChange(typed.from, typed.to, '', typed.from);
        item.execute(this.createCommandContext());
      }
      this.focus();
    });
  }

  /** Chooses a wiki-menu item: "[[query" (and a "]]" right after the caret) becomes "[[title]]". */
  executeWikiItem(index: number): void {
    const menu = this.menus.wiki.state;
    const item = menu.open ? menu.items[index] : undefined;
    if (!item) return;
    this.step(() => {
      this.menus.wiki.close();
      const typed = typedTrigger(menu, '[[', this.selection, this.buffer.getLines());
      if (!typed) return;
      const line = this.buffer.getLine(typed.to.line);
      const to = line.startsWith(']]', typed.to.col) ? { line: typed.to.line, col: typed.to.col + 2 } : typed.to;
      this.applyChange(typed.from, to, wikiLinkMarkup(item, this.options.getLinkCandidates?.() ?? []));
      this.focus();
    });
  }

  // ---------------------------------------------------------------- commands

  /** The operations commands use, acting on the editor as it is when they run. */
  createCommandContext(): CommandContext {
    return {
      insertBlockText: (text, lineOffset = 0, column = text.length, select = 0) => {
        const head = this.buffer.clampPosition(this.selection.head);
        const caret = lineOffset === 0 ? { line: head.line, col: head.col + column } : { line: head.line + lineOffset, col: column };
        this.applyChange(head, head, text, select > 0 ? { anchor: caret, head: { line: caret.line, col: caret.col + select } } : caret);
      },
      toggleWrap: (marker) => this.toggleInlineWrap(marker),
      insertLink: () => this.insertMarkdownLink(),
      toggleTask: () => {
        this.toggleTaskAtLine(this.selection.head.line);
      },
      pickImage: () => {
        void this.pickImageFile();
      },
    };
  }

  /** Toggles the task box of a line; false when the line is not a task. */
  toggleTaskAtLine(line: number): boolean {
    if (!Number.isInteger(line) || line < 0 || line >= this.lineModel.lineCount) return false;
    const parsed = this.lineModel.getLine(line);
    if (parsed.kind !== 'task' || parsed.checkboxCol === undefined) return false;
    const col = parsed.checkboxCol;
    this.applyChange({ line, col }, { line, col: col + 1 }, parsed.checked ? ' ' : 'x', this.selection.head);
    return true;
  }

  // ------------------------------------------------------------------ links

  /** Opens a tag, wiki link or link that a press or tap landed on; false for anything else. */
  activateLink(target: PressTarget): boolean {
    switch (target.kind) {
      case 'tag':
        this.options.onClickTag?.(target.tag);
        return true;
      case 'wikilink':
        this.options.onOpenWikiLink?.(target.target);
        return true;
      case 'link':
        this.openAddress(target.href);
        return true;
      default:
        return false;
    }
  }

  /** Opens the link or wiki link under the caret; false when there is none. */
  openLinkAtCursor(): boolean {
    const head = this.buffer.clampPosition(this.selection.head);
    const token = linkTokenAt(this.lineModel.getLine(head.line).tokens, head.col);
    if (!token) return false;
    if (token.type === 'link') this.openAddress(token.url);
    else this.options.onOpenWikiLink?.(token.target);
    return true;
  }

  private openAddress(href: string): void {
    const address = linkAddress(href);
    if (this.options.openUrl) this.options.openUrl(address);
    else openInNewContext(address);
  }

  // ----------------------------------------------------------------- images

  /**
   * Prepares and stores an image and inserts its Markdown where the caret is
   * when the path arrives (image-insertion.ts). Resolves to the stored path.
   */
  insertImageBlob(image: Blob, name?: string): Promise<string> {
    return insertImage(
      {
        buffer: this.buffer,
        currentSelection: () => this.selection,
        assetStore: () => this.assetStore,
        prepareImage: this.options.prepareImage ?? ((data) => prepareImage(data)),
        applyChange: (from, to, text, after) => {
          this.applyChange(from, to, text, after);
        },
      },
      image,
      name,
    );
  }

  /** Lets the user choose an image file and inserts it. */
  async pickImageFile(): Promise<void> {
    const pick = this.options.pickFile ?? pickImageWithInput;
    const file = await pick();
    if (file) await this.insertImageBlob(file, file.name);
    this.focus();
  }

  /** Dropped files: the images among them are inserted at the drop point, one after another. */
  async dropFiles(files: readonly File[], position: Position): Promise<void> {
    const images = files.filter((f) => f.type.startsWith('image/'));
    if (images.length === 0) return;
    this.setSelection(collapsedSelection(position), true);
    for (const image of images) await this.insertImageBlob(image, image.name);
  }

  // ---------------------------------------------------------------- writing

  /** Replaces the agent commands by one per agent; `send` starts a run. */
  setWritingCommands(agents: readonly WritingAgent[], send: SendWriting): void {
    this.agents.setAgents(agents, send);
  }

  /**
   * On Enter: when the caret ends "/command instruction" typed after a
   * remembered "/", that text becomes a line break and the run starts.
   */
  dispatchWriting(): boolean {
    return this.agents.dispatch();
  }

  /** The selection as text offsets; null when collapsed. */
  writingSelection(): { from: number; to: number } | null {
    if (isCollapsed(this.selection)) return null;
    const { from, to } = selectionRange(this.selection);
    return { from: this.buffer.positionToOffset(from), to: this.buffer.positionToOffset(to) };
  }

  /** Shows an agent's draft; false when it touches another draft. */
  beginWriting(id: string, draft: DraftRequest): boolean {
    if (!this.drafts.begin(id, draft)) return false;
    const taken = this.drafts.drafts.get(id);
    this.step(() => {
      if (taken && taken.from !== taken.to) this.setSelection(collapsedSelection(this.buffer.offsetToPosition(taken.to)), false);
      this.renderNow(false);
    });
    return true;
  }

  writingProgress(id: string, text: string): void {
    this.drafts.progress(id, text);
    this.keepCaretLineStill(() => this.renderNow(false));
  }

  /**
   * Removes an agent's draft; with text, writes it over the draft's range
   * (or after it, `atEnd`) as its own undo record, the user's selection
   * moving with the text.
   */
  endWriting(id: string, text?: string, atEnd = false): void {
    const draft = this.drafts.take(id);
    if (!draft || text === undefined) {
      this.renderNow(false);
      return;
    }
    const from = this.buffer.offsetToPosition(atEnd ? draft.to : draft.from);
    const to = this.buffer.offsetToPosition(draft.to);
    this.keepCaretLineStill(() => {
      this.applyChange(from, to, text, undefined, undefined, true);
    });
  }

  private keepCaretLineStill(change: () => void): void {
    if (this.view) this.view.keepLineStill(this.selection.head.line, change);
    else change();
  }

  // -------------------------------------------------------------- vim host

  private vimHost(): VimHost {
    return {
      getSelection: () => copySelection(this.selection),
      setSelection: (selection) => this.setSelection(selection, true),
      getLine: (i) => this.buffer.getLine(i),
      getLineCount: () => this.buffer.lineCount,
      getText: () => this.buffer.getText(),
      replaceRange: (from, to, text, caretAfter) => {
        this.applyChange(from, to, text, caretAfter);
      },
      beginUndoGroup: () => {
        // With vim keys off the interpreter sits in insert mode for good;
        // typing is then grouped by time, not by one endless stay.
        if (this.vimEnabled) this.history.beginGroup(this.selection);
      },
      endUndoGroup: () => this.history.endGroup(),
      undo: () => this.undo(),
      redo: () => this.redo(),
      toggleTaskAtLine: (line) => this.toggleTaskAtLine(line),
      openLinkAtCursor: () => this.openLinkAtCursor(),
      jumpHistory: (direction) => {
        if (!this.options.onJumpHistory) return false;
        this.options.onJumpHistory(direction);
        return true;
      },
      onModeChange: (snapshot) => {
        if (snapshot.mode !== 'insert') {
          this.menus.closeAll();
        }
        this.scheduleRender(true);
        this.notify();
      },
    };
  }

  // ------------------------------------------------------------------- keys

  /** The key dispatch; true when the key was handled (its default is then prevented). */
  handleKeyDown(event: EditorKeyEvent): boolean {
    if (isCompositionKey(event)) return false;
    const handled = this.step(() => this.dispatchKey(event));
    if (handled) event.preventDefault?.();
    return handled;
  }

  private dispatchKey(e: EditorKeyEvent): boolean {
    const insertMode = this.vim.getMode() === 'insert';
    if (insertMode && this.menus.anyOpen) {
      const wiki = this.menus.wiki.state.open;
      const menu = wiki ? this.menus.wiki : this.menus.slash;
      const action = menuKeyAction(e);
      if (action) {
        if (action === 'next') menu.move(1);
        else if (action === 'previous') menu.move(-1);
        else if (action === 'close') menu.close();
        else if (wiki) this.executeWikiItem(menu.state.selectedIndex);
        else this.executeSlashItem(menu.state.selectedIndex);
        return true;
      }
    }
    if (isArrowKey(e.key) && (e.metaKey || e.altKey || e.ctrlKey)) {
      this.handleModifiedArrow(e.key, e.metaKey, e.altKey, e.ctrlKey, e.shiftKey);
      this.menus.refresh();
      return true;
    }
    // In vim's visual modes these keys move the selection's head, as motions do.
    const extend = e.shiftKey || this.vim.getMode().startsWith('visual');
    if ((e.key === 'Home' || e.key === 'End') && (e.ctrlKey || e.metaKey) && !e.altKey) {
      this.moveHead(textEndTarget(this.buffer, e.key), extend);
      this.menus.refresh();
      return true;
    }
    if (isPageKey(e.key) && !e.ctrlKey && !e.metaKey && !e.altKey) {
      this.handlePageKey(e.key, extend);
      this.menus.refresh();
      return true;
    }
    const shortcut = shortcutAction(e, this.platform);
    if (shortcut) {
      if (shortcut === 'undo') this.undo();
      else if (shortcut === 'redo') this.redo();
      else if (shortcut === 'selectAll') this.selectAll();
      else this.toggleInlineWrap(SHORTCUT_MARKERS[shortcut] ?? '');
      return true;
    }
    if (this.vimEnabled && this.vim.handleKey(e.key, e.ctrlKey, e.metaKey, e.altKey)) return true;
    if (this.vim.getMode() !== 'insert') return false;
    switch (e.key) {
      case 'Backspace':
        this.handleBackspace(e.metaKey, e.altKey || e.ctrlKey);
        this.menus.refresh();
        return true;
      case 'Delete':
        this.handleDeleteForward();
        this.menus.refresh();
        return true;
      case 'Enter':
        this.menus.slash.close();
        if (e.shiftKey || e.metaKey || e.ctrlKey || e.altKey) this.agents.forget();
        if (!this.dispatchWriting()) this.handleSmartEnter();
        return true;
      case 'Tab':
        this.handleSmartTab(e.shiftKey);
        return true;
    }
    if (isCaretKey(e.key)) {
      this.handleInsertArrow(e.key, e.shiftKey);
      this.menus.refresh();
      return true;
    }
    return false;
  }

  /** Typed or composed text; `replaceBefore` columns before a collapsed caret are replaced. */
  handleTextInput(text: string, replaceBefore = 0): void {
    this.step(() => this.insertText(text, replaceBefore));
  }

  private insertText(text: string, replaceBefore: number): void {
    if (this.vim.getMode() !== 'insert') {
      for (const ch of text) this.vim.handleKey(ch, false, false, false);
      return;
    }
    const collapsed = isCollapsed(this.selection);
    let { from } = selectionRange(this.selection);
    const { to } = selectionRange(this.selection);
    if (collapsed && replaceBefore > 0) from = { line: from.line, col: Math.max(0, from.col - replaceBefore) };
    if (!collapsed && WRAP_PARTNERS[text] !== undefined) {
      const change = wrapSelection(this.selection, from, to, this.buffer.getRangeText({ from, to }), text);
      this.applyChange(from, to, change.text, change.selection);
      return;
    }
    const imeDeletion = replaceBefore > 0 && text === '';
    const key =
      imeDeletion || (this.imeDeletionAt !== null && this.imeDeletionAt === this.selection)
        ? 'ime-replace'
        : text === ' '
          ? undefined
          : 'insert';
    this.applyChange(from, to, text, undefined, key);
    if (this.agents.enabled && text.includes('/')) this.agents.rememberTyped(from, normalizeLineEndings(text));
    this.imeDeletionAt = imeDeletion ? this.selection : null;
    this.menus.refresh();
  }

  handleBackspace(toLineStart: boolean, byWord: boolean): void {
    if (this.deleteSelection()) return;
    const head = this.selection.head;
    const heading = this.viewMode === 'hybrid' ? headingBackspace(this.lineModel.getLine(head.line), head) : null;
    if (heading) {
      this.runPlan(heading);
      return;
    }
    const start = backspaceStart(this.buffer, head, toLineStart, byWord);
    if (!positionsEqual(start, head)) this.applyChange(start, head, '', start);
  }

  handleDeleteForward(): void {
    if (this.deleteSelection()) return;
    const head = this.selection.head;
    const end = deleteForwardEnd(this.buffer, head);
    if (!positionsEqual(end, head)) this.applyChange(head, end, '', head);
  }

  private deleteSelection(): boolean {
    if (isCollapsed(this.selection)) return false;
    const { from, to } = selectionRange(this.selection);
    this.applyChange(from, to, '', from);
    return true;
  }

  handleSmartEnter(): void {
    if (!isCollapsed(this.selection)) {
      const { from, to } = selectionRange(this.selection);
      this.applyChange(from, to, '\n');
      return;
    }
    this.runPlan(planSmartEnter(this.buffer, this.lineModel, this.buffer.clampPosition(this.selection.head)));
  }

  handleSmartTab(outdent: boolean): void {
    const { from, to } = selectionRange(this.selection);
    this.runPlan(planSmartTab(this.buffer, this.lineModel, this.buffer.clampPosition(this.selection.head), from, to, outdent));
  }

  private runPlan(plan: KeyPlan): void {
    if (plan.kind === 'edit') {
      this.applyChange(plan.from, plan.to, plan.text, plan.caret);
    } else if (plan.kind === 'move') {
      this.setSelection(collapsedSelection(plan.caret), true);
    }
  }

  /** An unmodified movement key; Shift extends. */
  handleInsertArrow(key: CaretKey, extend: boolean): void {
    const head = this.buffer.clampPosition(this.selection.head);
    const home = key === 'Home' && this.viewMode === 'hybrid' ? headingHome(this.lineModel.getLine(head.line), head) : null;
    this.moveHead(home ?? caretKeyTarget(this.buffer, head, key), extend);
  }

  /**
   * PageUp and PageDown move the caret by what the view shows of a page
   * (the view scrolls by as much); without a drawn view, by a fixed number
   * of lines. Where no page is left, to the start or end of the text.
   */
  handlePageKey(key: PageKey, extend: boolean): void {
    const direction = key === 'PageDown' ? 1 : -1;
    const head = this.buffer.clampPosition(this.selection.head);
    const measured = this.view?.pageTarget?.(direction) ?? null;
    this.moveHead(pageTarget(this.buffer, head, direction, measured && this.buffer.clampPosition(measured)), extend);
  }

  /** Moves the head to `target`, keeping the anchor with `extend`, and follows it. */
  private moveHead(target: Position, extend: boolean): void {
    this.setSelection(extend ? { anchor: this.selection.anchor, head: target } : collapsedSelection(target), true);
  }

  /** An arrow with Cmd (line and text ends), or Alt or Ctrl (words); Shift extends. */
  handleModifiedArrow(key: ArrowKey, cmd: boolean, _alt: boolean, _ctrl: boolean, shift: boolean): void {
    const vimNormal = this.vimEnabled && this.vim.getMode() === 'normal';
    const target = modifiedArrowTarget(this.buffer, this.buffer.clampPosition(this.selection.head), key, cmd, vimNormal);
    this.setSelection(shift ? { anchor: this.selection.anchor, head: target } : collapsedSelection(target), true);
  }

  toggleInlineWrap(marker: string): void {
    if (marker === '') return;
    const { from, to } = selectionRange(this.selection);
    const change = toggleMarker(from, this.buffer.getRangeText({ from, to }), marker);
    this.applyChange(from, to, change.text, change.selection);
  }

  insertMarkdownLink(): void {
    const { from, to } = selectionRange(this.selection);
    const change = linkMarkup(from, this.buffer.getRangeText({ from, to }));
    this.applyChange(from, to, change.text, change.selection);
  }

  // -------------------------------------------------------------- clipboard

  handlePaste(text: string): void {
    this.clipboardActions.paste(text);
  }

  /** The selected text, or null for a collapsed selection. */
  handleCopy(): string | null {
    return this.clipboardActions.copy();
  }

  /** The selected text, deleted (caret at its start); null for a collapsed selection. */
  handleCut(): string | null {
    return this.clipboardActions.cut();
  }

  /**
   * Copy, cut or paste through the system clipboard. A paste (or the
   * deletion of a cut) is dropped when the user moved on meanwhile: focus
   * lost, selection or text changed. Clipboard failures reject.
   */
  clipboard(action: ClipboardAction, reader?: () => Promise<string>): Promise<void> {
    return this.clipboardActions.run(action, reader);
  }

  // ------------------------------------------------------ pointer and touch

  setFocused(focused: boolean): void {
    this.focused = focused;
    this.step(() => {
      if (!focused) {
        this.dragging = false;
        this.menus.closeAll();
      }
      this.scheduleRender(false);
    });
  }

  handlePointerDown(press: PointerPress): void {
    this.step(() => this.press(press));
  }

  private press(press: PointerPress): void {
    const target = press.target;
    if (target.kind === 'image-button') return;
    if (target.kind === 'checkbox') {
      this.toggleTaskAtLine(target.line);
      this.focus();
      return;
    }
    const modifier = this.platform === 'apple' ? press.metaKey : press.ctrlKey;
    if (modifier && this.activateLink(target)) return;
    this.focus();
    const p = this.snapped(press.position, false);
    if (press.clickCount === 2 && this.vimEnabled && this.vim.getMode() === 'normal') this.vim.setMode('insert');
    // A double press selects the word under it, a triple press the line; a
    // drag that follows keeps that unit selected and extends from it.
    this.dragUnit = press.shiftKey ? null : pressUnit(this.buffer, p, press.clickCount);
    if (this.dragUnit) this.setSelection({ anchor: this.dragUnit.from, head: this.dragUnit.to }, true);
    else this.setSelection(press.shiftKey ? { anchor: this.selection.anchor, head: p } : collapsedSelection(p), true);
    this.dragging = true;
    this.menus.slash.close();
  }

  handlePointerMove(position: Position): void {
    if (!this.dragging) return;
    const head = this.buffer.clampPosition(position);
    if (this.dragUnit) {
      const next = dragFromUnit(this.dragUnit, head);
      if (positionsEqual(next.head, this.selection.head) && positionsEqual(next.anchor, this.selection.anchor)) return;
      this.setSelection(next, true);
      return;
    }
    if (positionsEqual(head, this.selection.head)) return;
    this.setSelection({ anchor: this.selection.anchor, head }, true);
  }

  handlePointerUp(): void {
    if (!this.dragging) return;
    this.dragging = false;
    this.dragUnit = null;
    this.notify();
  }

  handleTap(target: PressTarget, position: Position): void {
    if (target.kind === 'checkbox') {
      this.toggleTaskAtLine(target.line);
      return;
    }
    if (!this.focused && this.activateLink(target)) return;
    this.step(() => {
      this.setSelection(collapsedSelection(position), true);
      this.focus();
    });
  }

  selectTouchRange(selection: Selection): void {
    this.step(() => {
      this.setSelection(selection, true);
      this.menus.closeAll();
      this.focus();
    });
  }

  /** Both ends clamped into the text and moved off the middle of a surrogate pair. */
  private clampSelection(selection: Selection): Selection {
    return { anchor: this.snapped(selection.anchor, false), head: this.snapped(selection.head, false) };
  }

  /** `p` clamped into the text and moved off the middle of a surrogate pair. */
  private snapped(p: Position, forward: boolean): Position {
    const c = this.buffer.clampPosition(p);
    return { line: c.line, col: snapToCodePointBoundary(this.buffer.getLineText(c.line), c.col, forward) };
  }
}
