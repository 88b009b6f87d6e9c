// Entry point of the page: runs the app shell in #root and, once it stands,
// confirms the start to the desktop shell (which keeps an update on trial
// until then).
import './shell/app.css';
import { applyAndroidBars, confirmStartup, createNoteStore, isNativeShell, onMirrorChanged } from './bridge/native';
import { showFatalStart, startApp } from './shell/app';
import { PlainTextEditor } from './shell/editor-surface';
import { realTimers } from './shell/timers';

const root = document.getElementById('root');
if (root) {
  startApp(root, {
    storage: window.localStorage,
    timers: realTimers,
    nativeShell: isNativeShell(),
    createNoteStore,
    createEditor: (options) => new PlainTextEditor(options),
    writeClipboard: (text) => navigator.clipboard.writeText(text),
    matchMedia: (query) => window.matchMedia(query),
    onMirrorChanged,
    themeApplied: applyAndroidBars,
  }).then(
    () => confirmStartup(),
    (error: unknown) => {
      console.error(error);
      showFatalStart(root);
    },
  );
}
