// Files of a picked folder through the File System Access API. Everything
// below the folder's handle is reached by name, one element at a time; the
// API itself refuses "..", "/" and other names that would leave the folder.

/** The entries of a folder, in the order the platform gives them. */
export function folderEntries(dir: FileSystemDirectoryHandle): AsyncIterable<FileSystemHandle> {
  // The async iteration of directory handles is not in the DOM library
  // this project compiles against.
  return (dir as unknown as { values(): AsyncIterable<FileSystemHandle> }).values();
}

/** True for the platform's "not found" failure (a missing file or folder). */
export function isNotFound(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'NotFoundError';
}

/** The elements of a "/"-separated relative path, without empty ones. */
export function pathElements(path: string): string[] {
  return path.split('/').filter((element) => element !== '');
}

/**
 * The folder reached by opening each of `folders` in turn below `root`,
 * creating missing ones when `create` is set.
 */
export async function openFolder(root: FileSystemDirectoryHandle, folders: string[], create: boolean): Promise<FileSystemDirectoryHandle> {
  let dir = root;
  for (const name of folders) dir = await dir.getDirectoryHandle(name, { create });
  return dir;
}

/** The file at `path` below `root`; with `create`, missing folders and the file are made. */
export async function resolveFileHandle(root: FileSystemDirectoryHandle, path: string, create: boolean): Promise<FileSystemFileHandle> {
  const elements = pathElements(path);
  const name = elements.pop();
  if (name === undefined) throw new TypeError(`Not a file path: ${path}`);
  const dir = await openFolder(root, elements, create);
  return dir.getFileHandle(name, { create });
}

/** A file's text and its last-modified time in ms. */
export interface FileText {
  text: string;
  lastModified: number;
}

export async function readFileText(handle: FileSystemFileHandle): Promise<FileText> {
  const file = await handle.getFile();
  return { text: await file.text(), lastModified: file.lastModified };
}

/**
 * Replaces the file's content with `data` and resolves with its new
 * last-modified time. The platform writes into a swap file and moves it over
 * the target on close, so readers never see a half-written file; a failed
 * write is aborted and leaves the old content.
 */
export async function writeFileData(handle: FileSystemFileHandle, data: string | Blob): Promise<number> {
  const stream = await handle.createWritable();
  try {
    await stream.write(data);
  } catch (error) {
    await stream.abort().catch(() => undefined);
    throw error;
  }
  await stream.close();
  return (await handle.getFile()).lastModified;
}
