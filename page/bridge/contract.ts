// The bridge as the page sees it: every bound method with its arguments in
// order and its reply, and the events with their payloads. Page code reaches
// native only through `bridgeCall` over this table, so a call with a wrong
// name, count or argument type does not compile, and a reply of the wrong
// shape is refused where it arrives instead of travelling on as a cast.
//
// `BridgeMethods` is the readable table; `CONTRACT` repeats it as values the
// page can check at run time, and the compiler holds the two in step.
import { NativeCallError } from './native-error';
import type { Agent, AgentProgress, Deletion, JournalEntry, MirrorChange, Note, NoteSummary, Snapshot, SnapshotSummary, UpdateStatus, VaultWrite } from './records';
import {
  isAgent,
  isAgentProgress,
  isAnything,
  isBoolean,
  isDeletion,
  isJournalEntry,
  isMirrorChange,
  isNote,
  isNoteSummary,
  isNull,
  isSnapshot,
  isSnapshotSummary,
  isString,
  isUpdateStatus,
  listOf,
  orNull,
  type Check,
} from './reply-checks';

/**
 * Every method the page may call: arguments as the page passes them (a
 * method that takes the call context gets it from the shell, in front of
 * these) and the decoded reply. Lists of the vault may arrive as null from
 * an older native side; the note store reads that as empty.
 */
export interface BridgeMethods {
  'Vault.List': { args: [scope: string]; reply: NoteSummary[] | null };
  'Vault.Read': { args: [scope: string, id: string]; reply: Note | null };
  'Vault.Write': { args: [scope: string, id: string, title: string, content: string, force: boolean]; reply: Note };
  /** Many forced writes in one transaction; with keepLive a live note is left alone (null). Older native sides lack it. */
  'Vault.WriteMany': { args: [scope: string, writes: VaultWrite[], keepLive: boolean]; reply: (Note | null)[] };
  'Vault.Delete': { args: [scope: string, id: string, baseRev: number]; reply: null };
  'Vault.Pending': { args: [scope: string]; reply: Deletion[] | null };
  'Vault.History': { args: [scope: string]; reply: Snapshot[] | null };
  /** History without texts; older native sides lack it. */
  'Vault.HistorySummaries': { args: [scope: string]; reply: SnapshotSummary[] | null };
  /** One entry's text by its summary's key; null once it has expired. */
  'Vault.HistorySnapshot': { args: [scope: string, key: number]; reply: Snapshot | null };
  /** The empty string when the key was never written. */
  'Vault.ReadSyncState': { args: [key: string]; reply: string | null };
  'Vault.WriteSyncState': { args: [key: string, value: string]; reply: null };
  /** values[i] under keys[i], in one transaction; older native sides lack it. */
  'Vault.WriteSyncStates': { args: [keys: string[], values: string[]]; reply: null };

  'Mirror.Supported': { args: []; reply: boolean };
  /** The folder, or "" when none. */
  'Mirror.Get': { args: [scope: string]; reply: string };
  /** The folder after the dialog; the previous one when it was cancelled. */
  'Mirror.Pick': { args: [scope: string]; reply: string };
  /** Not called by the page. */
  'Mirror.Set': { args: [scope: string, folder: string]; reply: null };
  'Mirror.Clear': { args: [scope: string]; reply: null };
  /** Not called by the page: the host calls it at exit. */
  'Mirror.Close': { args: []; reply: null };

  'Agents.List': { args: []; reply: Agent[] };
  'Agents.Configure': { args: [agentId: string, command: string, enabled: boolean]; reply: null };
  'Agents.Remove': { args: [agentId: string]; reply: null };
  'Agents.Pick': { args: [command: string, args: string[]]; reply: null };
  /** Takes the call context; answers the final text. */
  'Agents.Run': { args: [jobKey: string, agentId: string, prompt: string]; reply: string };
  'Agents.Stop': { args: [jobKey: string]; reply: null };

  'Updates.Ready': { args: []; reply: null };
  'Updates.Status': { args: []; reply: UpdateStatus };
  'Updates.Check': { args: []; reply: UpdateStatus };
  /** Takes the call context. */
  'Updates.Restart': { args: []; reply: null };

  /** Records the newest unsaved text of a note; on disk when it answers. */
  'Journal.Append': { args: [scope: string, id: string, content: string, baseRev: number, seq: number]; reply: null };
  /** The note was saved with the text of seq or newer. */
  'Journal.Clear': { args: [scope: string, id: string, seq: number]; reply: null };
  'Journal.Pending': { args: [scope: string]; reply: JournalEntry[] };

  /** While held, closing the window broadcasts "window:close-requested" instead of quitting. */
  'Closing.Hold': { args: [held: boolean]; reply: null };
  /** Quits although the page holds the close. */
  'Closing.Quit': { args: []; reply: null };

  /** Android host only; its answer is ignored. */
  'AndroidAppearance.SetBars': { args: [background: string, dark: boolean]; reply: unknown };
  /** Android host only. */
  'AndroidClipboard.PasteText': { args: []; reply: string };
}

export type BridgeMethod = keyof BridgeMethods;
export type BridgeArgs<M extends BridgeMethod> = BridgeMethods[M]['args'];
export type BridgeReply<M extends BridgeMethod> = BridgeMethods[M]['reply'];

/** Argument kinds as values; "strings" is a list of strings. */
export type ArgKind = 'string' | 'integer' | 'boolean' | 'strings' | '[NoteWrite]';

type KindOf<T> = T extends string ? 'string' : T extends number ? 'integer' : T extends boolean ? 'boolean' : T extends string[] ? 'strings' : T extends VaultWrite[] ? '[NoteWrite]' : never;
type KindsOf<T extends readonly unknown[]> = { readonly [I in keyof T]: KindOf<T[I]> };

interface MethodSpec<M extends BridgeMethod> {
  readonly args: KindsOf<BridgeArgs<M>>;
  readonly reply: Check<BridgeReply<M>>;
  /** Offered by the Android host, never bound by the desktop program. */
  readonly androidHost?: true;
}

/** `BridgeMethods` as values: argument kinds in order, and the check of each reply. */
export const CONTRACT: { readonly [M in BridgeMethod]: MethodSpec<M> } = {
  'Vault.List': { args: ['string'], reply: orNull(listOf(isNoteSummary)) },
  'Vault.Read': { args: ['string', 'string'], reply: orNull(isNote) },
  'Vault.Write': { args: ['string', 'string', 'string', 'string', 'boolean'], reply: isNote },
  'Vault.WriteMany': { args: ['string', '[NoteWrite]', 'boolean'], reply: listOf(orNull(isNote)) },
  'Vault.Delete': { args: ['string', 'string', 'integer'], reply: isNull },
  'Vault.Pending': { args: ['string'], reply: orNull(listOf(isDeletion)) },
  'Vault.History': { args: ['string'], reply: orNull(listOf(isSnapshot)) },
  'Vault.HistorySummaries': { args: ['string'], reply: orNull(listOf(isSnapshotSummary)) },
  'Vault.HistorySnapshot': { args: ['string', 'integer'], reply: orNull(isSnapshot) },
  'Vault.ReadSyncState': { args: ['string'], reply: orNull(isString) },
  'Vault.WriteSyncState': { args: ['string', 'string'], reply: isNull },
  'Vault.WriteSyncStates': { args: ['strings', 'strings'], reply: isNull },

  'Mirror.Supported': { args: [], reply: isBoolean },
  'Mirror.Get': { args: ['string'], reply: isString },
  'Mirror.Pick': { args: ['string'], reply: isString },
  'Mirror.Set': { args: ['string', 'string'], reply: isNull },
  'Mirror.Clear': { args: ['string'], reply: isNull },
  'Mirror.Close': { args: [], reply: isNull },

  'Agents.List': { args: [], reply: listOf(isAgent) },
  'Agents.Configure': { args: ['string', 'string', 'boolean'], reply: isNull },
  'Agents.Remove': { args: ['string'], reply: isNull },
  'Agents.Pick': { args: ['string', 'strings'], reply: isNull },
  'Agents.Run': { args: ['string', 'string', 'string'], reply: isString },
  'Agents.Stop': { args: ['string'], reply: isNull },

  'Updates.Ready': { args: [], reply: isNull },
  'Updates.Status': { args: [], reply: isUpdateStatus },
  'Updates.Check': { args: [], reply: isUpdateStatus },
  'Updates.Restart': { args: [], reply: isNull },

  'Journal.Append': { args: ['string', 'string', 'string', 'integer', 'integer'], reply: isNull },
  'Journal.Clear': { args: ['string', 'string', 'integer'], reply: isNull },
  'Journal.Pending': { args: ['string'], reply: listOf(isJournalEntry) },

  'Closing.Hold': { args: ['boolean'], reply: isNull },
  'Closing.Quit': { args: [], reply: isNull },

  'AndroidAppearance.SetBars': { args: ['string', 'boolean'], reply: isAnything, androidHost: true },
  'AndroidClipboard.PasteText': { args: [], reply: isString, androidHost: true },
};

/** Events the native side broadcasts, with their payloads. */
export interface BridgeEvents {
  'mirror:changed': MirrorChange;
  'agent:writing': AgentProgress;
  /** The window's close button was pressed while the page held the close; no payload. */
  'window:close-requested': null;
}

export type BridgeEvent = keyof BridgeEvents;

export const EVENTS: { readonly [E in BridgeEvent]: Check<BridgeEvents[E]> } = {
  'mirror:changed': isMirrorChange,
  'agent:writing': isAgentProgress,
  'window:close-requested': isNull,
};

/** Calls a native method by name with untyped arguments, as the shell's runtime does. */
export type RawCall = (name: string, ...args: unknown[]) => Promise<unknown>;

/** The one typed way to call native: arguments from the table, replies checked against it. */
export type BridgeCall = <M extends BridgeMethod>(method: M, ...args: BridgeArgs<M>) => Promise<BridgeReply<M>>;

/** Refuses a reply that does not have its method's shape. */
export function checkReply<M extends BridgeMethod>(method: M, reply: unknown): BridgeReply<M> {
  if (!CONTRACT[method].reply(reply)) throw new NativeCallError(method, `Unexpected reply from ${method}.`);
  return reply;
}

/** The typed, checked call over a raw one. */
export function bridgeCall(raw: RawCall): BridgeCall {
  return async (method, ...args) => checkReply(method, await raw(method, ...args));
}
