// The page going away (closed, reloaded, hidden, put in the back-forward
// cache): the saver gets its last chance to store what was typed, and a
// page that would lose text asks the browser to confirm leaving.
import type { NoteSaver } from './note-saver';

export function saveWhenLeaving(win: Pick<Window, 'addEventListener'>, doc: Document, saver: Pick<NoteSaver, 'leaving' | 'putAway'>): void {
  win.addEventListener('beforeunload', (e) => {
    if (!saver.leaving()) return;
    e.preventDefault();
    e.returnValue = '';
  });
  win.addEventListener('pagehide', () => saver.putAway());
  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState === 'hidden') saver.putAway();
  });
}
