import { SplitPreview } from '../editor/preview/split-preview';
import { ContentsPanel } from './contents/contents-panel';
import type { ShellEditor } from './editor-surface';
import { ImageViewer, wireEnlargeButtons } from './image-viewer';
import { modPrefix, type ShellElements } from './layout';
import type { CacheEntry, ListEntry } from './list-model';
import type { CommandRegistry } from './palette/command-registry';
import { noteActions } from './palette/note-actions';
import type { PinSet } from './pins';
import type { Preferences } from './preferences';
import { NoteMatcher } from './quick-open/note-matcher';
import { noteItems } from './quick-open/notes-provider';
import { QuickDialog } from './quick-open/quick-dialog';
import type { QuickMode } from './quick-open/quick-item';
import type { Timers } from './timers';
import { viewModeOf, type ViewMode } from './view-mode';

/** The pause in typing after which the contents panel reads the headings again. */
const CONTENTS_PAUSE_MS = 150;

export interface NoteToolsHost {
  els: ShellElements;
  prefs: Preferences;
  timers: Timers;
  narrow: MediaQueryList;
  editor(): ShellEditor;
  focusEditor(): void;
  pins: PinSet;
  commands: CommandRegistry;
  session(): {
    readonly list: readonly ListEntry[];
    readonly cache: ReadonlyMap<string, CacheEntry>;
    readonly activeId: string;
    readonly folderMode: boolean;
    isListed(id: string): boolean;
    openNote(id: string, recordHistory?: boolean, reveal?: boolean): Promise<void>;
    openByLink(target: string): Promise<void>;
    copyNote(id: string): Promise<void>;
    deleteNote(id: string): Promise<void>;
  };
  newNote(title?: string, reveal?: boolean): Promise<boolean>;
}

/**
 * The ways around a note: the split view's preview, the quick dialog with
 * its switcher and palette, and the contents panel. The shell builds them
 * once the editor is mounted and tells them when the text changes.
 */
export class NoteTools {
  readonly preview: SplitPreview;
  readonly contents: ContentsPanel;
  readonly quick: QuickDialog;
  /** Answers the switcher key by key: kept between keystrokes. */
  private readonly matcher = new NoteMatcher();
  readonly images = new ImageViewer();
  private contentsTimer: unknown = null;
  private mode: ViewMode | null = null;

  constructor(private readonly host: NoteToolsHost) {
    const { els, narrow, timers } = host;
    const panes = els.scroller.parentElement ?? els.main;
    const editor = () => host.editor();
    this.preview = new SplitPreview({
      panes,
      sourceScroller: els.scroller,
      switchBefore: panes,
      narrow,
      editor: { getText: () => editor().getText(), refreshLayout: () => editor().refreshLayout?.() },
      assets: () => editor().getAssetStore?.() ?? null,
      openWikiLink: (target) => void host.session().openByLink(target),
      timers,
    });
    const frame = (fn: () => void) => void requestAnimationFrame(() => fn());
    this.contents = new ContentsPanel({
      main: els.main,
      scroller: els.scroller,
      textEdge: () => (this.preview.isEnabled && this.preview.isShown && !narrow.matches ? this.preview.article : els.page),
      narrow,
      editor: {
        getHeadings: () => editor().getHeadings?.() ?? [],
        goToHeading: (line) => editor().goToHeading?.(line),
        focus: () => host.focusEditor(),
      },
      frame,
    });
    this.quick = new QuickDialog(
      { notes: (query) => this.notes(query), actions: () => this.actions() },
      {
        editorFocused: () => editor().isFocused?.() ?? els.editorHost.contains(document.activeElement),
        blurEditor: () => {
          const focused = document.activeElement;
          if (focused instanceof HTMLElement && els.editorHost.contains(focused)) focused.blur();
        },
        focusEditor: () => host.focusEditor(),
        narrow: () => narrow.matches,
      },
    );
    els.overlays.append(this.quick.el, this.images.el);
    wireEnlargeButtons(els.main, this.images);
    this.applyViewMode();
  }

  /** A shortcut or the note actions button. */
  toggleQuick(mode: QuickMode): void {
    this.quick.toggle(mode);
  }

  /** The editor's text changed; `loaded` when another note was put in. */
  textChanged(loaded: boolean): void {
    this.preview.refresh(loaded);
    // Reading the headings walks every line: a long note's outline follows once typing pauses.
    if (this.contentsTimer !== null) this.host.timers.clearTimeout(this.contentsTimer);
    this.contentsTimer = this.host.timers.setTimeout(() => {
      this.contentsTimer = null;
      this.contents.refresh();
    }, loaded ? 0 : CONTENTS_PAUSE_MS);
  }

  /** Puts the stored view mode on the editor area (after the preference changed anywhere). */
  applyViewMode(): void {
    const mode = viewModeOf(this.host.prefs);
    if (mode === this.mode) return;
    this.mode = mode;
    this.host.els.root.classList.toggle('zelvaquip-mode-source', mode !== 'hybrid');
    this.host.editor().setViewMode?.(mode === 'hybrid' ? 'hybrid' : 'source');
    this.preview.setEnabled(mode === 'split');
    this.contents.measure();
  }

  setViewMode(mode: ViewMode): void {
    this.host.prefs.set('viewMode', mode);
    this.applyViewMode();
  }

  private notes(query: string): ReturnType<typeof noteItems> {
    const { host } = this;
    const session = host.session();
    return noteItems(query, {
      list: session.list,
      cache: session.cache,
      activeId: session.activeId,
      folderMode: session.folderMode,
      isPinned: (id) => host.pins.has(id),
      now: () => host.timers.now(),
      open: (id) => void session.openNote(id, true, true),
      // A failed write is reported by the session ("Could not create note. Check storage.").
      create: (title) => void host.newNote(title, true),
    }, this.matcher);
  }

  private actions(): ReturnType<typeof noteActions> {
    const { host, contents, quick } = this;
    const session = host.session();
    const id = session.activeId;
    return [
      ...host.commands.items(),
      ...noteActions({
        modPrefix: modPrefix(),
        contentsShown: () => contents.isShown,
        toggleContents: () => {
          contents.toggle();
          if (!host.narrow.matches || quick.openedFromEditor) host.focusEditor();
        },
        copyNote: () => void session.copyNote(id),
        newNote: () => void host.newNote(),
        searchNotes: () => quick.open('notes'),
        viewMode: () => viewModeOf(host.prefs),
        setViewMode: (mode) => this.setViewMode(mode),
        noteListed: () => session.isListed(id),
        folderMode: session.folderMode,
        pinned: () => host.pins.has(id),
        togglePin: () => host.pins.toggle(id),
        deleteNote: () => void session.deleteNote(id),
      }),
    ];
  }
}
