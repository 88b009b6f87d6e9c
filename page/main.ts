// Entry point of the page: runs the app shell in #root and, once it stands,
// confirms the start to the desktop shell (which keeps an update on trial
// until then).
import './editor/editor.css';
import './shell/app.css';
import { applyAndroidBars, confirmStartup, createNoteStore, isAndroidWrapper, isNativeShell, onMirrorChanged, whenTitleBarReady } from './bridge/native';
import { showFatalStart, startApp } from './shell/app';
import { Editor } from './editor/editor';
import { createEditorView } from './editor/view';
import { realTimers } from './shell/timers';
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

const root = document.getElementById('root');
if (root) {
  startApp(root, {
    storage: window.localStorage,
    timers: realTimers,
    nativeShell: isNativeShell(),
    createNoteStore: (scope) => {
      openScope = scope;
      return (tracked = new TrackedNoteStore(createNoteStore(scope)));
    },
    createEditor: (options) => new Editor({ ...options, assetStore: assetsOf(openScope), createView: createEditorView }),
    createSyncClient: pageSyncClientFactory(assetsOf),
    writeClipboard: (text) => navigator.clipboard.writeText(text),
    matchMedia: (query) => window.matchMedia(query),
    onMirrorChanged: (handler) =>
      onMirrorChanged((change) => {
        if (change.scope === tracked?.scope) tracked.touch(change.changedIds);
        handler(change);
      }),
    themeApplied: applyAndroidBars,
    android: isAndroidWrapper,
    whenTitleBarReady,
  }).then(
    () => confirmStartup(),
    (error: unknown) => {
      console.error(error);
      showFatalStart(root);
    },
  );
}
