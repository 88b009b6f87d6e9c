// Shape checks for what the native side sends. A reply is JSON decoded by
// the shell, so it is only ever null, a boolean, a number, a string, a list
// or a plain object; these guards look at exactly the keys the page reads
// and let any further keys pass, so a newer native side may add fields.
import type { Agent, AgentProgress, Deletion, JournalEntry, MirrorChange, Note, NoteSummary, Snapshot, SnapshotSummary, UpdateStatus, VaultWrite } from './records';
import { UPDATE_STATES } from './records';

/** Tells whether a decoded JSON value has the shape `T`. */
export type Check<T> = (value: unknown) => value is T;

export const isNull: Check<null> = (value): value is null => value === null;
export const isString: Check<string> = (value): value is string => typeof value === 'string';
export const isBoolean: Check<boolean> = (value): value is boolean => typeof value === 'boolean';
/** Integers that cross the bridge (times, revisions) stay below 2^53, so they are exact. */
export const isInteger: Check<number> = (value): value is number => Number.isSafeInteger(value);
/** Replies the page ignores. */
export const isAnything: Check<unknown> = (_value): _value is unknown => true;

export function orNull<T>(check: Check<T>): Check<T | null> {
  return (value): value is T | null => value === null || check(value);
}

export function listOf<T>(check: Check<T>): Check<T[]> {
  return (value): value is T[] => Array.isArray(value) && value.every((element) => check(element));
}

type Fields<T> = { [K in keyof T]-?: Check<T[K]> };

/**
 * A plain object with every listed key of the listed shape. An optional key
 * is checked by its field check, which then accepts undefined.
 */
export function record<T>(fields: Fields<T>): Check<T> {
  const entries = Object.entries(fields) as Array<[string, Check<unknown>]>;
  return (value): value is T => {
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
    const object = value as Record<string, unknown>;
    return entries.every(([key, check]) => check(object[key]));
  };
}

function optional<T>(check: Check<T>): Check<T | undefined> {
  return (value): value is T | undefined => value === undefined || check(value);
}

function oneOf<const T extends readonly string[]>(values: T): Check<T[number]> {
  return (value): value is T[number] => typeof value === 'string' && values.includes(value);
}

/** Not a reply: the argument of "Vault.WriteMany", checked so the fixture's records all have a check. */
export const isVaultWrite = record<VaultWrite>({ id: isString, title: isString, content: isString });

export const isNote = record<Note>({
  id: isString,
  title: isString,
  content: isString,
  rev: isInteger,
  createdAt: isInteger,
  updatedAt: isInteger,
  deletedAt: orNull(isInteger),
});

export const isNoteSummary = record<NoteSummary>({ id: isString, title: isString, rev: isInteger, updatedAt: isInteger });

export const isSnapshot = record<Snapshot>({ id: isString, content: isString, savedAt: isInteger, deleted: isBoolean });

export const isSnapshotSummary = record<SnapshotSummary>({ key: isInteger, id: isString, title: isString, savedAt: isInteger, deleted: isBoolean });

export const isDeletion = record<Deletion>({ id: isString, deleteBaseRev: isInteger });

export const isJournalEntry = record<JournalEntry>({ id: isString, content: isString, baseRev: isInteger, seq: isInteger, savedAt: isInteger });

export const isMirrorChange = record<MirrorChange>({ scope: isString, changedIds: listOf(isString) });

export const isUpdateStatus = record<UpdateStatus>({
  version: isString,
  state: oneOf(UPDATE_STATES),
  checkedAt: isInteger,
  canRestart: isBoolean,
});

export const isAgent = record<Agent>({
  id: isString,
  name: isString,
  path: isString,
  args: optional(listOf(isString)),
  command: isString,
  enabled: isBoolean,
  custom: isBoolean,
});

export const isAgentProgress = record<AgentProgress>({ id: isString, text: isString });
