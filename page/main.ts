// Entry point of the page: runs the app shell in #root and confirms the start.
import './shell/app.css';
import { BrowserNoteStore } from './store/browserNoteStore';
import { showFatalStart, startApp } from './shell/app';
import { PlainTextEditor } from './shell/editor-surface';
import { realTimers } from './shell/timers';

const root = document.getElementById('root');
if (root) {
  startApp(root, {
    storage: window.localStorage,
    timers: realTimers,
    nativeShell: false,
    createNoteStore: (scope) => new BrowserNoteStore(scope),
    createEditor: (options) => new PlainTextEditor(options),
    writeClipboard: (text) => navigator.clipboard.writeText(text),
    matchMedia: (query) => window.matchMedia(query),
  }).catch((error: unknown) => {
    console.error(error);
    showFatalStart(root);
  });
}
