// The page's side of the bridge to the desktop shell. The shell injects its
// runtime object before the page's scripts run; in a plain browser there is
// none, and every helper here either answers without calling anything or
// rejects, as its comment says.
import { BrowserNoteStore } from '../store/browser-note-store';
import type { NoteStore } from '../store/note-store';
import { bridgeCall, EVENTS, type BridgeEvent, type BridgeEvents } from './contract';
import { NativeCallError } from './native-error';
import { NativeNoteStore } from './native-note-store';
import type { MirrorChange, UpdateStatus } from './records';

export { isCancelled, NativeCallError, type NativeErrorCode } from './native-error';

/** What the shell injects as `globalThis.zelvaquipRuntime`. */
export interface NativeRuntime {
  /**
   * Calls a bound method ("Vault.List"); rejects with an Error carrying the
   * native error text and, from a native side that sends one, its `code`.
   */
  call(name: string, ...args: unknown[]): Promise<unknown>;
  /** Subscribes to a broadcast event; returns the unsubscribe function. */
  on(name: string, handler: (payload: unknown) => void): () => void;
  /** The operating system as the shell names it ("linux", "darwin", ...). */
  platform: string;
}

/** Custom property the shell sets on the root element once the title bar's height is known. */
export const TITLE_BAR_PROPERTY = '--zelvaquip-titlebar-height';
/** Event the shell broadcasts when it has set `TITLE_BAR_PROPERTY`. */
export const TITLE_BAR_EVENT = 'titlebar:ready';

function runtimeOrNull(): NativeRuntime | null {
  const runtime = (globalThis as { zelvaquipRuntime?: NativeRuntime }).zelvaquipRuntime;
  return runtime ?? null;
}

/** True when the page runs inside the desktop shell. */
export function isNativeShell(): boolean {
  return runtimeOrNull() !== null;
}

/** The shell's runtime object; throws outside the shell. */
export function nativeRuntime(): NativeRuntime {
  const runtime = runtimeOrNull();
  if (!runtime) throw new Error("The desktop shell's runtime was not found.");
  return runtime;
}

/**
 * Calls a bound native method by any name, its reply unchecked. Rejects with
 * a `NativeCallError` carrying the native error text and code; outside the
 * shell it rejects too. Calls run concurrently on the native side, so callers
 * await where order matters. Page code calls through `call` instead.
 */
export async function callNative(name: string, ...args: unknown[]): Promise<unknown> {
  const runtime = nativeRuntime();
  try {
    return await runtime.call(name, ...args);
  } catch (error) {
    throw NativeCallError.from(name, error);
  }
}

/**
 * Calls a method of the bridge contract: arguments typed by it, the reply
 * checked against it (a reply of another shape rejects with "Unexpected reply
 * from <method>.").
 */
export const call = bridgeCall(callNative);

/**
 * Subscribes `handler` to a native event of the contract; returns the
 * unsubscribe function. A payload of the wrong shape is dropped with a
 * warning rather than handed on. Throws outside the shell.
 */
export function onNativeEvent<E extends BridgeEvent>(name: E, handler: (payload: BridgeEvents[E]) => void): () => void {
  const check = EVENTS[name];
  return nativeRuntime().on(name, (payload) => {
    if (check(payload)) handler(payload);
    else console.warn(`Unexpected payload of ${name}.`);
  });
}

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent;
}

/** Inside the shell of an Android host; fixed when the page loads. */
export const isAndroidWrapper: boolean = isNativeShell() && /android/i.test(userAgent());

/**
 * On macOS inside the shell, calls `callback` once the title bar's height is
 * known (at once when it already is). Elsewhere does nothing.
 */
export function whenTitleBarReady(callback: () => void): void {
  const runtime = runtimeOrNull();
  if (!runtime || runtime.platform !== 'darwin') return;
  if (getComputedStyle(document.documentElement).getPropertyValue(TITLE_BAR_PROPERTY).trim() !== '') {
    callback();
    return;
  }
  let done = false;
  const unsubscribe = runtime.on(TITLE_BAR_EVENT, () => {
    if (done) return;
    done = true;
    unsubscribe();
    callback();
  });
}

/** Colours an Android host's system bars like the page. Failures are ignored. */
export function applyAndroidBars(): void {
  if (!isAndroidWrapper) return;
  const style = getComputedStyle(document.documentElement);
  const background = style.getPropertyValue('--zelvaquip-bg').trim();
  const dark = style.colorScheme === 'dark';
  call('AndroidAppearance.SetBars', background, dark).catch(() => undefined);
}

/** The note store for `scope`: the native vault inside the shell, IndexedDB elsewhere. */
export function createNoteStore(scope: string): NoteStore {
  return isNativeShell() ? new NativeNoteStore(scope, call) : new BrowserNoteStore(scope);
}

/** Clipboard text for paste: the Android host's clipboard when there is one, else the web clipboard. */
export async function readClipboardText(): Promise<string> {
  if (isAndroidWrapper) {
    try {
      return await call('AndroidClipboard.PasteText');
    } catch {
      // fall back to the web clipboard (also when the host answered no text)
    }
  }
  return navigator.clipboard.readText();
}

/**
 * Tells the shell that the page started, which confirms an update bundle on
 * trial. Called once after a successful start; does nothing in a browser.
 */
export async function confirmStartup(): Promise<void> {
  if (!isNativeShell()) return;
  try {
    await call('Updates.Ready');
  } catch {
    console.warn('Could not confirm frontend update');
  }
}

/** Whether a mirror folder can be set: false in a browser or when the shell cannot say. */
export async function mirrorSupported(): Promise<boolean> {
  if (!isNativeShell()) return false;
  try {
    return await call('Mirror.Supported');
  } catch {
    return false;
  }
}

/** The scope's mirror folder, or "" when none. */
export async function getMirrorFolder(scope: string): Promise<string> {
  return call('Mirror.Get', scope);
}

/** Lets the user pick the scope's mirror folder; the previous one when the dialog is cancelled. */
export async function pickMirrorFolder(scope: string): Promise<string> {
  return call('Mirror.Pick', scope);
}

/** Stops mirroring the scope. */
export async function clearMirrorFolder(scope: string): Promise<void> {
  await call('Mirror.Clear', scope);
}

/** Subscribes to imports from mirror folders; in a browser the handler is never called. */
export function onMirrorChanged(handler: (change: MirrorChange) => void): () => void {
  if (!isNativeShell()) return () => undefined;
  return onNativeEvent('mirror:changed', handler);
}

/** The update status, or null in a browser, on failure, or when updates are disabled. */
export async function getUpdateStatus(): Promise<UpdateStatus | null> {
  if (!isNativeShell()) return null;
  try {
    const status = await call('Updates.Status');
    return status.version ? status : null;
  } catch {
    return null;
  }
}

/** Checks for an update now. */
export function checkForUpdates(): Promise<UpdateStatus> {
  return call('Updates.Check');
}

/** Reloads the page into the staged update; rejects with "no update ready to restart" when none is. */
export async function restartIntoUpdate(): Promise<void> {
  await call('Updates.Restart');
}
