// Entry point of the page: runs the app shell in #root and, once it stands,
// confirms the start to the desktop shell (which keeps an update on trial
// until then).
import './editor/view/editor.css';
import './shell/app.css';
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
import { Editor } from './editor/editor';
import { createEditorView } from './editor/view/view';
import { realTimers } from './shell/timers';
import { mountUpdates } from './shell/updates-mount';

const root = document.getElementById('root');
if (root) {
  startApp(root, {
    storage: window.localStorage,
    timers: realTimers,
    nativeShell: isNativeShell(),
    createNoteStore,
    // The host's clipboard where it has one (Android), else the web clipboard.
    createEditor: (options) => new Editor({ ...options, createView: createEditorView, readClipboard: readClipboardText }),
    writeClipboard: (text) => navigator.clipboard.writeText(text),
    matchMedia: (query) => window.matchMedia(query),
    onMirrorChanged,
    mirror: isNativeShell() ? { supported: mirrorSupported, get: getMirrorFolder, pick: pickMirrorFolder, clear: clearMirrorFolder } : undefined,
    journal: nativeJournal(),
    closing: nativeClosing(),
    themeApplied: applyAndroidBars,
    android: isAndroidWrapper,
    whenTitleBarReady,
    mountUpdates,
  }).then(
    () => confirmStartup(),
    (error: unknown) => {
      console.error(error);
      showFatalStart(root, isNativeShell());
    },
  );
}
