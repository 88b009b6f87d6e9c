// Entry point of the page: runs the app shell in #root and, once it stands,
// confirms the start to the desktop shell (which keeps an update on trial
// until then).
import './editor/view/editor.css';
import './shell/app.css';
import './shell/fonts.css';
import './shell/settings/settings.css';
import './shell/focus.css';
import './shell/note-tools.css';
import './shell/image-viewer.css';
import {
  applyAndroidBars,
  clearMirrorFolder,
  confirmStartup,
  createNoteStore,
  getMirrorFolder,
  isAndroidWrapper,
  isNativeShell,
  mirrorSupported,
  onMirrorChanged,
  pickMirrorFolder,
  readClipboardText,
  whenTitleBarReady,
} from './bridge/native';
import { nativeClosing, nativeJournal } from './bridge/native-journal';
import { showFatalStart, startApp } from './shell/app';
import { DEFAULT_SYNC_ORIGIN, preferenceScope, readSyncConfig } from './shell/sync-config';
import { Drafts } from './shell/drafts';
import { guardStorage } from './shell/storage-guard';
import { canPickFolders, pickFolder } from './store/folder-picker';
import { createNoteId } from './store/note-id';
import { AccountPane } from './sync/account-pane';
import { AccountPins } from './sync/account-pins';
import { AccountPreferences } from './sync/account-preferences';
import type { SyncClient } from './sync/sync-client';
import { Editor } from './editor/editor';
import { createEditorView } from './editor/view/view';
import { realTimers } from './shell/timers';
import { mountUpdates } from './shell/updates-mount';
import { setupWriting } from './shell/writing-mount';
import { nativeAgents } from './bridge/native-agents';
import { AssetStore } from './store/asset-store';
import { pageSyncClientFactory } from './sync/page-sync-client';
import { TrackedNoteStore } from './sync/tracked-note-store';

// One image store per note scope, shared by the editor and the sync client.
const assetStores = new Map<string, AssetStore>();
function assetsOf(scope: string): AssetStore {
  let store = assetStores.get(scope);
  if (!store) assetStores.set(scope, (store = new AssetStore(scope)));
  return store;
}
let openScope = '';
// The open vault's store, which tells the sync client what the page changed.
let tracked: TrackedNoteStore | null = null;
// The account's side of the page: its preferences, its sync client, its pane.
let accountPrefs: AccountPreferences | null = null;
let accountPins: AccountPins | null = null;
let syncClient: SyncClient | null = null;
let accountPane: AccountPane | null = null;

// Every write of the page goes through the guard, which keeps drafts from
// filling the storage and says when it is full.
const { storage, guard: storageGuard } = guardStorage(window.localStorage);
/** How long a report about the storage stays up. */
const STORAGE_REPORT_MS = 10_000;

const root = document.getElementById('root');
if (root) {
  startApp(root, {
    storage,
    timers: realTimers,
    nativeShell: isNativeShell(),
    createNoteStore: (scope) => {
      openScope = scope;
      return (tracked = new TrackedNoteStore(createNoteStore(scope)));
    },
    // The host's clipboard where it has one (Android), else the web clipboard.
    createEditor: (options) => new Editor({ ...options, assetStore: assetsOf(openScope), createView: createEditorView, readClipboard: readClipboardText }),
    createSyncClient: pageSyncClientFactory(assetsOf, (client) => {
      syncClient = client;
      accountPrefs?.attach(client);
      accountPins?.attach(client);
      accountPane?.follow(client);
    }),
    createPreferences: (config) => (config ? (accountPrefs = new AccountPreferences(storage, preferenceScope(config, isNativeShell()))) : null),
    createPins: (noteScope, prefScope, vaultKey, onChange) => (accountPins = new AccountPins(storage, noteScope, prefScope, vaultKey, onChange)),
    onPreferences: (preferences, client) => {
      accountPrefs?.receive(client, preferences);
      accountPins?.receive(client, preferences);
    },
    writeClipboard: (text) => navigator.clipboard.writeText(text),
    matchMedia: (query) => window.matchMedia(query),
    onMirrorChanged: (handler) =>
      onMirrorChanged((change) => {
        if (change.scope === tracked?.scope) tracked.touch(change.changedIds);
        handler(change);
      }),
    pickFolder: !isNativeShell() && canPickFolders() ? () => pickFolder() : undefined,
    mirror: isNativeShell() ? { supported: mirrorSupported, get: getMirrorFolder, pick: pickMirrorFolder, clear: clearMirrorFolder } : undefined,
    journal: nativeJournal(),
    closing: nativeClosing(),
    themeApplied: applyAndroidBars,
    android: isAndroidWrapper,
    whenTitleBarReady,
    mountUpdates,
    mountWriting: (mount) => setupWriting(mount, nativeAgents),
  }).then(
    (app) => {
      storageGuard.onReport = (message) => app.toast.show(message, undefined, STORAGE_REPORT_MS);
      const config = readSyncConfig(storage);
      if (accountPrefs) accountPrefs.onChange = () => app.applyPreferences();
      accountPane = new AccountPane({
        settings: app.settings,
        accountButton: app.els.account,
        syncIndicator: app.els.syncIndicator,
        config,
        defaultOrigin: isNativeShell() ? DEFAULT_SYNC_ORIGIN : window.location.origin,
        storage,
        fetch: (input, init) => window.fetch(input, init),
        save: () => app.save(),
        client: () => syncClient,
        stopSync: () => syncClient?.stop(),
        preferences: accountPrefs,
        draftCount: () => new Drafts(storage, app.session.scope, createNoteId(), config?.vaultKey ?? '').list().drafts.length,
        toast: (message) => app.toast.show(message),
        // The page starts anew in the other account on the notes, not back in Settings.
        reload: () => app.settings.close(() => window.location.reload()),
        folderMode: () => app.session.folderMode,
      });
      if (syncClient) accountPane.follow(syncClient);
      void confirmStartup();
    },
    (error: unknown) => {
      console.error(error);
      showFatalStart(root, isNativeShell());
    },
  );
}
