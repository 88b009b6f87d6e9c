/**
 * Every localStorage key the page reads or writes, in one place. A key that
 * is persisted once must never change its text: a renamed key silently
 * forgets what users stored under the old one.
 */

/** The sync account: JSON {serverUrl, vaultKey, token, email}. */
export const SYNC_CONFIG_KEY = 'zelvaquip:syncConfig:v1';

/** The sync server typed at the last sign-in, offered again on the form. */
export const SYNC_SERVER_KEY = 'zelvaquip:syncServer:v1';

/** Id of the note last shown in a note scope. */
export function activeNoteKey(noteScope: string): string {
  return 'zelvaquip:activeNote:v2' + noteScope;
}

/** "0" when the sidebar was closed on a wide layout, "1" when opened. */
export const SIDEBAR_KEY = 'zelvaquip:sidebar:v2';

/** Sidebar width in pixels, decimal text. */
export const SIDEBAR_WIDTH_KEY = 'zelvaquip:sidebarWidth:v1';

const DRAFT_PREFIX = 'zelvaquip:draft:';

/** The prefix of one note scope's emergency drafts; each page load adds its own id. */
export function draftPrefix(noteScope: string): string {
  return DRAFT_PREFIX + noteScope + ':';
}

/** Sync state kept here only while the note store cannot hold it. */
export function syncStateKey(storageOrigin: string, vaultKey: string): string {
  return 'zelvaquip:syncState:v2:' + storageOrigin + ':' + vaultKey;
}

/** Pinned note ids: per note scope, and for an account also per preference scope. */
export function pinsKey(noteScope: string, preferenceScope: string): string {
  return 'zelvaquip:pins:' + noteScope + preferenceScope;
}

/** An account's preferences, JSON. */
export function accountPreferencesKey(preferenceScope: string): string {
  return 'zelvaquip:preferences:v1' + preferenceScope;
}

/** An account's preference changes the server has not acknowledged yet. */
export function pendingPreferencesKey(preferenceScope: string): string {
  return accountPreferencesKey(preferenceScope) + ':pending';
}

/** "1" once the local preferences were copied into an account's. */
export const PREFERENCES_IMPORTED_KEY = 'zelvaquip:preferences:imported';

/** The local vault's preferences, one key each. */
export const LOCAL_PREFERENCE_KEYS = {
  font: 'zelvaquip:font:v2',
  uiFont: 'zelvaquip:uiFont:v1',
  theme: 'zelvaquip:theme:v2',
  sidebarStyle: 'zelvaquip:sidebarStyle:v1',
  viewMode: 'zelvaquip:viewMode:v2',
  tags: 'zelvaquip:tags:v1',
  vim: 'zelvaquip:vim',
} as const;

/** The writing agent chosen last. */
export const SELECTION_AGENT_KEY = 'zelvaquip:selectionAgent';

/** Reads a key; a blocked storage reads as empty. */
export function safeGet(storage: Storage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/** Writes a key; a full or blocked storage must not break the page. */
export function safeSet(storage: Storage, key: string, value: string): void {
  try {
    storage.setItem(key, value);
  } catch {
    // What is kept here is a convenience; the page goes on without it.
  }
}

/**
 * Id of the note whose opening has not been seen to finish (set before the
 * editor takes its text, removed after the next paint), per note scope. A
 * note named here when the page starts hung or crashed the last page, and
 * is not opened again by itself.
 */
export function openingNoteKey(noteScope: string): string {
  return 'zelvaquip:opening:v1' + noteScope;
}

/** The same mark for the notes of a folder opened in folder mode, by the folder's name. */
export function openingFolderNoteKey(folderName: string): string {
  return 'zelvaquip:opening:v1:folder:' + folderName;
}
