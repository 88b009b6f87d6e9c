// The page's side of the bridge to the desktop shell. The shell injects its
// runtime object before the page's scripts run; in a plain browser there is
// none, and every helper here either answers without calling anything or
// rejects, as its comment says.
import { BrowserNoteStore } from '../store/browser-note-store';
import type { NoteStore } from '../store/note-store';
import { NativeNoteStore } from './native-note-store';
import type { MirrorChange, UpdateStatus } from './records';

/** What the shell injects as `globalThis.zelvaquipRuntime`. */
export interface NativeRuntime {
  /** Calls a bound method ("Vault.List"); rejects with an Error carrying the native error text. */
  call(name: string, ...args: unknown[]): Promise<unknown>;
  /** Subscribes to a broadcast event; returns the unsubscribe function. */
  on(name: string, handler: (payload: unknown) => void): () => void;
  /** The operating system as the shell names it ("linux", "darwin", ...). */
  platform: string;
}

/** A failed bridge call: the native error text, and which method failed. */
export class NativeCallError extends Error {
  readonly method: string;

  constructor(method: string, message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = 'NativeCallError';
    this.method = method;
  }
}

const NO_ANSWER = 'The app did not say why this failed.';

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
 * Calls a bound native method. Rejects with a `NativeCallError` whose message
 * is the native error text; outside the shell it rejects too. Calls run
 * concurrently on the native side, so callers await where order matters.
 */
export async function callNative<T = unknown>(name: string, ...args: unknown[]): Promise<T> {
  const runtime = nativeRuntime();
  try {
    return (await runtime.call(name, ...args)) as T;
  } catch (error) {
    const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
    throw new NativeCallError(name, text || NO_ANSWER, { cause: error });
  }
}

/** Subscribes `handler` to a native event; returns the unsubscribe function. Throws outside the shell. */
export function onNativeEvent<T = unknown>(name: string, handler: (payload: T) => void): () => void {
  return nativeRuntime().on(name, (payload) => handler(payload as T));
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
  callNative('AndroidAppearance.SetBars', background, dark).catch(() => undefined);
}

/** The note store for `scope`: the native vault inside the shell, IndexedDB elsewhere. */
export function createNoteStore(scope: string): NoteStore {
  return isNativeShell() ? new NativeNoteStore(scope, callNative) : new BrowserNoteStore(scope);
}

/** Clipboard text for paste: the Android host's clipboard when there is one, else the web clipboard. */
export async function readClipboardText(): Promise<string> {
  if (isAndroidWrapper) {
    try {
      const text = await callNative('AndroidClipboard.PasteText');
      if (typeof text === 'string') return text;
    } catch {
      // fall back to the web clipboard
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
    await callNative('Updates.Ready');
  } catch {
    console.warn('Could not confirm frontend update');
  }
}

/** Whether a mirror folder can be set: false in a browser or when the shell cannot say. */
export async function mirrorSupported(): Promise<boolean> {
  if (!isNativeShell()) return false;
  try {
    return (await callNative('Mirror.Supported')) === true;
  } catch {
    return false;
  }
}

/** The scope's mirror folder, or "" when none. */
export async function getMirrorFolder(scope: string): Promise<string> {
  return String((await callNative('Mirror.Get', scope)) ?? '');
}

/** Lets the user pick the scope's mirror folder; the previous one when the dialog is cancelled. */
export async function pickMirrorFolder(scope: string): Promise<string> {
  return String((await callNative('Mirror.Pick', scope)) ?? '');
}

/** Stops mirroring the scope. */
export async function clearMirrorFolder(scope: string): Promise<void> {
  await callNative('Mirror.Clear', scope);
}

/** Subscribes to imports from mirror folders; in a browser the handler is never called. */
export function onMirrorChanged(handler: (change: MirrorChange) => void): () => void {
  if (!isNativeShell()) return () => undefined;
  return onNativeEvent<MirrorChange>('mirror:changed', handler);
}

/** The update status, or null in a browser, on failure, or when updates are disabled. */
export async function getUpdateStatus(): Promise<UpdateStatus | null> {
  if (!isNativeShell()) return null;
  try {
    const status = await callNative<UpdateStatus | null>('Updates.Status');
    return status && status.version ? status : null;
  } catch {
    return null;
  }
}

/** Checks for an update now. */
export function checkForUpdates(): Promise<UpdateStatus> {
  return callNative<UpdateStatus>('Updates.Check');
}

/** Reloads the page into the staged update; rejects with "no update ready to restart" when none is. */
export async function restartIntoUpdate(): Promise<void> {
  await callNative('Updates.Restart');
}
