import type { NoteStore } from '../store/note-store';
import type { App } from './app';
import type { ClosingPort } from './close-prompt';
import type { ShellEditorFactory } from './editor-surface';
import type { MirrorHost } from './mirror-pane';
import type { MirrorChange } from './note-session';
import type { PinSet } from './pins';
import type { Preferences } from './preferences';
import type { SyncConfig } from './sync-config';
import type { ShellSyncClient, SyncClientFactory } from './sync-port';
import type { Timers } from './timers';
import type { JournalPort } from './typing-journal';
import type { UpdatesMount } from './updates-mount';
import type { PaletteEntry, WritingMount } from './writing-mount';

/** Everything the page start needs from the platform; tests pass their own. */
export interface AppEnvironment {
  storage: Storage;
  timers: Timers;
  nativeShell: boolean;
  createNoteStore(scope: string): NoteStore;
  createEditor: ShellEditorFactory;
  writeClipboard(text: string): Promise<void>;
  matchMedia(query: string): MediaQueryList;
  /** Starts cloud sync for a configured account; absent until sync is available. */
  createSyncClient?: SyncClientFactory;
  /** The browser's folder picker, where it has one and the page is not in the desktop shell. */
  pickFolder?: () => Promise<FileSystemDirectoryHandle | null>;
  /** Subscribes to the folder mirror's changes; absent outside the desktop shell. */
  onMirrorChanged?: (handler: (change: MirrorChange) => void) => () => void;
  /** The native folder mirror for the Storage settings; absent outside the desktop shell. */
  mirror?: MirrorHost;
  /** The native journal of unsaved typing; absent in a plain browser, which keeps drafts itself. */
  journal?: JournalPort;
  /** The desktop window's close button; absent in a plain browser, which asks through beforeunload. */
  closing?: ClosingPort;
  /** Inside the Android host. */
  android?: boolean;
  /** Calls back once the desktop shell reports a hidden title bar (macOS). */
  whenTitleBarReady?: (callback: () => void) => void;
  /** Called right after the theme is put on the document (the Android host colours its bars). */
  themeApplied?: () => void;
  /** The account's preferences when signed in; absent or null, the local vault's are used. */
  createPreferences?: (config: SyncConfig | null) => Preferences | null;
  /** The account's pins when signed in; absent or null, pins stay on this device. */
  createPins?: (noteScope: string, preferenceScope: string, vaultKey: string, onChange: () => void) => PinSet | null;
  /** Receives account preferences from sync (preferences and pins). */
  onPreferences?: (preferences: unknown, client: ShellSyncClient) => void;
  /** Puts the updates panel into Settings and the sidebar; absent where updates are not shown (tests). */
  mountUpdates?: (mount: UpdatesMount) => void;
  /** Sets up writing with agents once the editor stands; returns the palette's writing actions. */
  mountWriting?: (mount: WritingMount) => () => PaletteEntry[];
  /** Opens the quick dialog in a mode; absent until it exists. */
  quickOpen?: (app: App, mode: 'notes' | 'actions') => void;
}
