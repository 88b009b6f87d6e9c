// The desktop program's journal of unsaved typing and its close button, as
// the page reaches them. Both are the desktop's alone: a plain browser keeps
// drafts in its own storage and asks through "beforeunload".
import { call, isAndroidWrapper, isNativeShell, onNativeEvent } from './native';
import type { JournalEntry } from './records';

export interface NativeJournal {
  append(scope: string, id: string, content: string, baseRev: number, seq: number): Promise<null>;
  clear(scope: string, id: string, seq: number): Promise<null>;
  pending(scope: string): Promise<JournalEntry[]>;
}

export interface NativeClosing {
  hold(held: boolean): Promise<null>;
  quit(): Promise<null>;
  onCloseRequested(handler: () => void): void;
}

function onDesktop(): boolean {
  return isNativeShell() && !isAndroidWrapper;
}

/** The journal, or undefined outside the desktop program. */
export function nativeJournal(): NativeJournal | undefined {
  if (!onDesktop()) return undefined;
  return {
    append: (scope, id, content, baseRev, seq) => call('Journal.Append', scope, id, content, baseRev, seq),
    clear: (scope, id, seq) => call('Journal.Clear', scope, id, seq),
    pending: (scope) => call('Journal.Pending', scope),
  };
}

/** The window's close button, or undefined outside the desktop program. */
export function nativeClosing(): NativeClosing | undefined {
  if (!onDesktop()) return undefined;
  return {
    hold: (held) => call('Closing.Hold', held),
    quit: () => call('Closing.Quit'),
    onCloseRequested: (handler) => void onNativeEvent('window:close-requested', () => handler()),
  };
}
