// History snapshots of a folder store: one small JSON file per snapshot in
// the hidden folder ".zelvaquip-history", named by the time it was taken.
// Snapshots older than the vault's 30 days are removed whenever a new one
// is written, so the folder does not grow without end.
import { folderEntries, isNotFound, writeFileData } from './folder-files';
import { HISTORY_RETENTION_MS, type Snapshot } from './note-store';

export const HISTORY_FOLDER = '.zelvaquip-history';

// The time in ms, "-", a UUID and ".json"; the time is also the snapshot's savedAt.
const SNAPSHOT_NAME = /^(\d+)-[a-f0-9-]+\.json$/;

/** Writes `snapshot` as a new file named by its savedAt and `unique`. */
export async function writeSnapshot(root: FileSystemDirectoryHandle, snapshot: Snapshot, unique: string): Promise<void> {
  const dir = await root.getDirectoryHandle(HISTORY_FOLDER, { create: true });
  const file = await dir.getFileHandle(`${snapshot.savedAt}-${unique}.json`, { create: true });
  const { id, content, savedAt, deleted } = snapshot;
  await writeFileData(file, JSON.stringify({ id, content, savedAt, deleted }));
}

async function historyFolder(root: FileSystemDirectoryHandle): Promise<FileSystemDirectoryHandle | null> {
  try {
    return await root.getDirectoryHandle(HISTORY_FOLDER);
  } catch (error) {
    if (isNotFound(error)) return null;
    throw error;
  }
}

function isSnapshot(value: unknown): value is Snapshot {
  const s = value as Snapshot | null;
  return (
    typeof s === 'object' &&
    s !== null &&
    typeof s.id === 'string' &&
    typeof s.content === 'string' &&
    typeof s.savedAt === 'number' &&
    typeof s.deleted === 'boolean'
  );
}

/**
 * The snapshots of the last 30 days, newest first. Empty files, files that
 * are not snapshots, and files removed while being read are left out.
 */
export async function readHistory(root: FileSystemDirectoryHandle, now: number): Promise<Snapshot[]> {
  const dir = await historyFolder(root);
  if (!dir) return [];
  const since = now - HISTORY_RETENTION_MS;
  const snapshots: Snapshot[] = [];
  for await (const entry of folderEntries(dir)) {
    if (entry.kind !== 'file' || !SNAPSHOT_NAME.test(entry.name)) continue;
    let text: string;
    try {
      text = await (await (entry as FileSystemFileHandle).getFile()).text();
    } catch (error) {
      if (isNotFound(error)) continue;
      throw error;
    }
    if (text === '') continue;
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      continue;
    }
    if (isSnapshot(value) && value.savedAt >= since) {
      snapshots.push({ id: value.id, content: value.content, savedAt: value.savedAt, deleted: value.deleted });
    }
  }
  return snapshots.sort((a, b) => b.savedAt - a.savedAt);
}

/**
 * Removes the snapshot files more than 30 days older than `now`, judged by
 * the time in their names. A file already gone is no failure.
 */
export async function pruneHistory(root: FileSystemDirectoryHandle, now: number): Promise<void> {
  const dir = await historyFolder(root);
  if (!dir) return;
  const expired: string[] = [];
  for await (const entry of folderEntries(dir)) {
    const match = entry.kind === 'file' ? SNAPSHOT_NAME.exec(entry.name) : null;
    if (match && Number(match[1]) < now - HISTORY_RETENTION_MS) expired.push(entry.name);
  }
  // Removing while iterating may skip entries, so the names are collected first.
  for (const name of expired) {
    try {
      await dir.removeEntry(name);
    } catch (error) {
      if (!isNotFound(error)) throw error;
    }
  }
}
