// The controller of the Markdown editor. It owns the text (buffer, undo
// history, line model, statistics) and the selection, runs every change
// through one path and publishes one snapshot per step, and composes the
// parts that turn input into changes. The text model lives in model/, what
// keys and menus compute in commands/ (neither knows the page), and the
// drawing in view/, reached only through the EditorView seam. The parts
// beside this file each own one kind of input and reach the controller
// through a small host (editor-core.ts): editing-keys.ts (keys and typed
// text), menu-choice.ts (choosing from the caret's menus), pointer-input.ts
// (presses, drags, taps), link-opening.ts, image-actions.ts,
// draft-writing.ts (agents' drafts), remote-changes.ts (collaborators'
// operations and text replaced from outside) and frame-scheduler.ts (when
// drawings run).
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
import type { PreparedImage } from '../store/image-preparation';
import { diffToOperation, isIdentityOperation, operationFromEdit, transformOffset } from '../sync/operation';
import type { TextOperation } from '../sync/operation';
import { AgentInvocation } from './commands/agent-invocation';
import type { SendWriting } from './commands/agent-invocation';
import { CaretMenus } from './commands/caret-menus';
import { ClipboardActions } from './commands/clipboard-actions';
import type { ClipboardAction } from './commands/clipboard-actions';
import { builtInCommands, CommandRegistry } from './commands/commands';
import type { CommandContext, EditorCommand, WritingAgent } from './commands/commands';
import { detectKeyPlatform, isCompositionKey } from './commands/keys';
import type { ArrowKey, CaretKey, EditorKeyEvent, KeyPlatform, PageKey } from './commands/keys';
import { copyMenu } from './commands/menu-state';
import type { LinkCandidate, MenuState } from './commands/menu-state';
import { VimController } from './commands/vim/vim-controller';
import type { CreateVim, VimEngine, VimHost, VimMode, VimSnapshot } from './commands/vim-port';
import { DraftWriting } from './draft-writing';
import type { EditorCore } from './editor-core';
import { EditingKeys } from './editing-keys';
import { FrameScheduler } from './frame-scheduler';
import { ImageActions } from './image-actions';
import { LinkOpening } from './link-opening';
import { MenuChoice } from './menu-choice';
import { snapToCodePointBoundary } from './model/code-point';
import { LineModel } from './model/line-model';
import { collapsedSelection, copySelection, isCollapsed, normalizeLineEndings, orderedRange } from './model/position';
import type { Position, Selection } from './model/position';
import { TextBuffer } from './model/text-buffer';
import type { EditResult } from './model/text-buffer';
import { TextStats } from './model/text-stats';
import type { EditorStats } from './model/text-stats';
import { UndoHistory } from './model/undo-history';
import { trimWhiteSpace } from './model/white-space';
import { WritingDrafts } from './model/writing-drafts';
import type { DraftRequest } from './model/writing-drafts';
import { PointerInput } from './pointer-input';
import { RemoteChanges } from './remote-changes';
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
  private remoteCursors: RemoteCursor[] = [];
  private readonly agents: AgentInvocation;
  private readonly menus: CaretMenus;
  private readonly listeners = new Set<SnapshotListener>();
  private assetStore: AssetStorage;
  private view: EditorView | null = null;
  private mounted = false;
  /** How many steps are running; their snapshot goes out when the outermost ends. */
  private stepDepth = 0;
  private snapshotDue = false;
  private readonly clipboardActions: ClipboardActions;
  private idleCountScheduled = false;
  private readonly frames: FrameScheduler;
  private readonly keys: EditingKeys;
  private readonly menuChoice: MenuChoice;
  private readonly pointer: PointerInput;
  private readonly links: LinkOpening;
  private readonly images: ImageActions;
  private readonly writing: DraftWriting;
  private readonly remote: RemoteChanges;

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
        deleteSelection: () => this.keys.deleteSelection(),
      },
      {
        read: options.readClipboard ?? (() => navigator.clipboard.readText()),
        write: options.writeClipboard ?? ((text) => navigator.clipboard.writeText(text)),
      },
    );
    this.vim = (options.createVim ?? ((buffer, host) => new VimController(buffer, host)))(this.buffer, this.vimHost());
    this.frames = new FrameScheduler(options, (follow) => this.renderNow(follow));
    const core = this.core();
    this.keys = new EditingKeys({
      ...core,
      platform: this.platform,
      agents: this.agents,
      viewMode: () => this.viewMode,
      pageTarget: (direction) => this.view?.pageTarget?.(direction) ?? null,
      menuKey: (event) => this.menuChoice.handleKey(event),
      undo: () => this.undo(),
      redo: () => this.redo(),
      selectAll: () => this.selectAll(),
    });
    this.menuChoice = new MenuChoice({
      ...core,
      commandContext: () => this.createCommandContext(),
      linkCandidates: () => options.getLinkCandidates?.() ?? [],
    });
    this.links = new LinkOpening(core, options);
    this.pointer = new PointerInput({
      ...core,
      platform: this.platform,
      isFocused: () => this.focused,
      toggleTaskAtLine: (line) => this.toggleTaskAtLine(line),
      activateLink: (target) => this.activateLink(target),
    });
    this.images = new ImageActions({ ...core, assetStore: () => this.assetStore }, options);
    this.writing = new DraftWriting({
      ...core,
      drafts: this.drafts,
      keepLineStill: (line, change) => {
        if (this.view) this.view.keepLineStill(line, change);
        else change();
      },
    });
    this.remote = new RemoteChanges({
      ...core,
      history: this.history,
      drafts: this.drafts,
      agents: this.agents,
      resetText: (text) => this.resetText(text),
      commitToModel: (result) => this.commitToModel(result),
      forgetComposition: () => this.keys.forgetComposition(),
    });
    if (options.vimEnabled === false) this.setVimEnabled(false);
    else if (options.initialVimMode && options.initialVimMode !== 'normal') this.vim.setMode(options.initialVimMode);
    if (options.onChange) this.listeners.add(options.onChange);
    this.countWordsLater();
  }

  /** What the parts reach of the controller: its state and its paths of change. */
  private core(): EditorCore {
    return {
      buffer: this.buffer,
      lineModel: this.lineModel,
      menus: this.menus,
      vim: this.vim,
      selection: () => this.selection,
      setSelection: (next, follow) => this.setSelection(next, follow),
      applyChange: (from, to, text, after, coalesceKey, preserveSelection) =>
        this.applyChange(from, to, text, after, coalesceKey, preserveSelection),
      step: (work) => this.step(work),
      notify: () => this.notify(),
      renderNow: (followCaret) => this.renderNow(followCaret),
      focus: () => this.focus(),
      vimEnabled: () => this.vimEnabled,
      snapped: (p, forward) => this.snapped(p, forward),
    };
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
    this.frames.cancel();
    this.view?.destroy();
    this.view = null;
    this.mounted = false;
    this.focused = false;
    this.pointer.cancelDrag();
  }

  focus(): void {
    this.view?.focus();
  }

  /** Loads another note: history, drafts and menus are forgotten; no operation is reported. */
  setText(text: string, caret: Position = { line: 0, col: 0 }): void {
    this.step(() => {
      this.agents.forget();
      this.drafts.clear();
      this.resetText(text);
      this.keys.forgetComposition();
      this.menus.closeAll();
      this.setSelection(collapsedSelection(caret), true);
      this.renderNow(true);
    });
  }

  /** The whole text replaced: buffer, line model and statistics rebuilt, history cleared. */
  private resetText(text: string): void {
    this.buffer.reset(text);
    this.history.clear();
    this.lineModel.rebuild(this.buffer);
    this.stats.rebuild(this.buffer.getLines());
    this.countWordsLater();
  }

  /**
   * The open note was changed from outside. The selection is kept (clamped);
   * the undo history is cleared, since its records name positions of the
   * text that was replaced. No operation is reported.
   */
  replaceTextPreservingCursor(text: string): void {
    this.remote.replaceText(text);
  }

  /**
   * Applies a collaborator's operation as the narrow edits it makes. The
   * selection moves through it (text inserted at the caret goes before the
   * caret); undo records are moved along, and those it overlaps are dropped
   * with all older ones. Nothing is reported back.
   */
  applyRemoteOp(op: TextOperation): void {
    this.remote.applyOperation(op);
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
      this.keys.forgetComposition();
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
    this.frames.schedule(followCaret);
  }

  /**
   * Draws at once, taking over a scheduled drawing unless that one would
   * follow the caret and this one would not. Open menus take the caret
   * rectangle as their anchor; when that moves them, listeners hear of it.
   */
  renderNow(followCaret: boolean): void {
    if (!this.mounted) return;
    this.frames.takeOver(followCaret);
    const rect = this.view ? this.view.render(followCaret) : null;
    if (this.focused) this.options.onCursorMove?.({ ...this.selection.head }, this.vim.getMode());
    if (rect) this.menus.anchorAt(rect);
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
    this.menuChoice.chooseSlash(index);
  }

  /** Chooses a wiki-menu item: "[[query" (and a "]]" right after the caret) becomes "[[title]]". */
  executeWikiItem(index: number): void {
    this.menuChoice.chooseWiki(index);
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
    return this.links.activate(target);
  }

  /** Opens the link or wiki link under the caret; false when there is none. */
  openLinkAtCursor(): boolean {
    return this.links.openAtCaret();
  }

  // ----------------------------------------------------------------- images

  /**
   * Prepares and stores an image and inserts its Markdown where the caret is
   * when the path arrives (image-insertion.ts). Resolves to the stored path.
   */
  insertImageBlob(image: Blob, name?: string): Promise<string> {
    return this.images.insertBlob(image, name);
  }

  /** Lets the user choose an image file and inserts it. */
  pickImageFile(): Promise<void> {
    return this.images.pickFile();
  }

  /** Dropped files: the images among them are inserted at the drop point, one after another. */
  dropFiles(files: readonly File[], position: Position): Promise<void> {
    return this.images.dropFiles(files, position);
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
    return this.writing.selectionOffsets();
  }

  /** Shows an agent's draft; false when it touches another draft. */
  beginWriting(id: string, draft: DraftRequest): boolean {
    return this.writing.begin(id, draft);
  }

  writingProgress(id: string, text: string): void {
    this.writing.progress(id, text);
  }

  /**
   * Removes an agent's draft; with text, writes it over the draft's range
   * (or after it, `atEnd`) as its own undo record, the user's selection
   * moving with the text.
   */
  endWriting(id: string, text?: string, atEnd = false): void {
    this.writing.end(id, text, atEnd);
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
    const handled = this.step(() => this.keys.dispatch(event));
    if (handled) event.preventDefault?.();
    return handled;
  }

  /** Typed or composed text; `replaceBefore` columns before a collapsed caret are replaced. */
  handleTextInput(text: string, replaceBefore = 0): void {
    this.step(() => this.keys.insertText(text, replaceBefore));
  }

  handleBackspace(toLineStart: boolean, byWord: boolean): void {
    this.keys.backspace(toLineStart, byWord);
  }

  handleDeleteForward(): void {
    this.keys.deleteForward();
  }

  handleSmartEnter(): void {
    this.keys.smartEnter();
  }

  handleSmartTab(outdent: boolean): void {
    this.keys.smartTab(outdent);
  }

  /** An unmodified movement key; Shift extends. */
  handleInsertArrow(key: CaretKey, extend: boolean): void {
    this.keys.insertArrow(key, extend);
  }

  /**
   * PageUp and PageDown move the caret by what the view shows of a page
   * (the view scrolls by as much); without a drawn view, by a fixed number
   * of lines. Where no page is left, to the start or end of the text.
   */
  handlePageKey(key: PageKey, extend: boolean): void {
    this.keys.pageKey(key, extend);
  }

  /** An arrow with Cmd (line and text ends), or Alt or Ctrl (words); Shift extends. */
  handleModifiedArrow(key: ArrowKey, cmd: boolean, alt: boolean, ctrl: boolean, shift: boolean): void {
    this.keys.modifiedArrow(key, cmd, alt, ctrl, shift);
  }

  toggleInlineWrap(marker: string): void {
    this.keys.toggleInlineWrap(marker);
  }

  insertMarkdownLink(): void {
    this.keys.insertMarkdownLink();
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
        this.pointer.cancelDrag();
        this.menus.closeAll();
      }
      this.scheduleRender(false);
    });
  }

  handlePointerDown(press: PointerPress): void {
    this.step(() => this.pointer.press(press));
  }

  handlePointerMove(position: Position): void {
    this.pointer.move(position);
  }

  handlePointerUp(): void {
    this.pointer.release();
  }

  handleTap(target: PressTarget, position: Position): void {
    this.pointer.tap(target, position);
  }

  selectTouchRange(selection: Selection): void {
    this.pointer.selectRange(selection);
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
