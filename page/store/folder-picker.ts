// The browser's folder picker, for opening a folder of Markdown notes.

type DirectoryPicker = (options: { mode: 'readwrite' }) => Promise<FileSystemDirectoryHandle>;
type PermissionHandle = FileSystemDirectoryHandle & {
  queryPermission?(options: { mode: 'readwrite' }): Promise<PermissionState>;
  requestPermission?(options: { mode: 'readwrite' }): Promise<PermissionState>;
};

function picker(scope: object): DirectoryPicker | null {
  const pick = (scope as { showDirectoryPicker?: DirectoryPicker }).showDirectoryPicker;
  return typeof pick === 'function' ? pick.bind(scope) : null;
}

/** True when the browser offers the folder picker. */
export function canPickFolders(scope: object = globalThis): boolean {
  return picker(scope) !== null;
}

/**
 * A folder the user picked, opened for reading and writing; null when the
 * browser has no picker, the user cancelled, or write access was refused.
 */
export async function pickFolder(scope: object = globalThis): Promise<FileSystemDirectoryHandle | null> {
  const pick = picker(scope);
  if (!pick) return null;
  let handle: PermissionHandle;
  try {
    handle = await pick({ mode: 'readwrite' });
  } catch {
    return null;
  }
  const options = { mode: 'readwrite' } as const;
  try {
    if (!handle.queryPermission || (await handle.queryPermission(options)) === 'granted') return handle;
    return handle.requestPermission && (await handle.requestPermission(options)) === 'granted' ? handle : null;
  } catch {
    return null;
  }
}
