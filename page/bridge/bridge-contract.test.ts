// The bridge contract, checked from the page: the fixture the native tests
// run against the real services is run here through `NativeNoteStore` and
// the contract table, with a stand-in runtime that answers each call with a
// reply of the shape the fixture names. A method renamed, an argument moved
// or a record field changed on the page fails here; on the native side it
// fails the native test over the same file.
import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { checkReply, CONTRACT, type BridgeMethod } from './contract';
import { fakeRuntime, nativeError, type FakeRuntime } from './fake-runtime';
import { callNative, createNoteStore, NativeCallError } from './native';
import { NativeNoteStore } from './native-note-store';
import { isAgent, isAgentProgress, isDeletion, isJournalEntry, isMirrorChange, isNote, isNoteSummary, isSnapshot, isSnapshotSummary, isUpdateStatus, isVaultWrite, type Check } from './reply-checks';

interface Reply {
  kind?: string;
  equals?: unknown;
  has?: Record<string, unknown> | Array<Record<string, unknown>>;
  error?: string;
  code?: string;
}

interface Step {
  name: string;
  call: string;
  args: unknown[];
  store?: { op: string; args: unknown[]; result?: unknown };
  reply: Reply;
}

interface Fixture {
  records: Record<string, Record<string, string>>;
  methods: Record<string, string[]>;
  scope: string;
  steps: Step[];
}

const fixture = JSON.parse(
  readFileSync(new URL('../../native/app/testdata/bridge_contract.json', import.meta.url), 'utf8'),
) as Fixture;

const withScope = (args: unknown[]) => args.map((a) => (a === '$scope' ? fixture.scope : a));

/** The page's check of each record the fixture describes. */
const RECORD_CHECKS: Record<string, Check<unknown>> = {
  Note: isNote,
  NoteWrite: isVaultWrite,
  NoteSummary: isNoteSummary,
  Snapshot: isSnapshot,
  SnapshotSummary: isSnapshotSummary,
  Deletion: isDeletion,
  MirrorChange: isMirrorChange,
  Agent: isAgent,
  AgentProgress: isAgentProgress,
  UpdateStatus: isUpdateStatus,
  JournalEntry: isJournalEntry,
};

/** The least value of a fixture kind; optional record keys are left out. */
function least(kind: string): unknown {
  if (kind === 'null' || kind === 'integer|null') return null;
  if (kind === 'string') return '';
  if (kind === 'integer') return 0;
  if (kind === 'boolean') return false;
  if (kind === 'strings' || kind.startsWith('[')) return [];
  const fields = fixture.records[kind];
  if (!fields) throw new Error(`The fixture names no record ${kind}.`);
  return Object.fromEntries(
    Object.entries(fields)
      .filter(([, field]) => !field.endsWith('?'))
      .map(([key, field]) => [key, least(field)]),
  );
}

/** A value of the fixture kind that is not of that kind. */
function wrong(kind: string): unknown {
  return kind.replace(/\?$/, '') === 'string' ? 1 : 'x';
}

/** What the stand-in runtime answers for a step: the reply's exact value, or one made to its shape. */
function replyOf(reply: Reply): unknown {
  if ('equals' in reply) return reply.equals;
  const kind = reply.kind ?? 'null';
  const list = /^\[(.+)\]$/.exec(kind);
  if (list) return ((reply.has ?? []) as Array<Record<string, unknown>>).map((has) => ({ ...(least(list[1]) as object), ...has }));
  if (reply.has) return { ...(least(kind) as object), ...reply.has };
  return least(kind);
}

const holder = globalThis as { zelvaquipRuntime?: unknown };
let runtime: FakeRuntime;

beforeEach(() => {
  runtime = fakeRuntime();
  holder.zelvaquipRuntime = runtime;
});

afterEach(() => {
  delete holder.zelvaquipRuntime;
});

describe('the bridge contract', () => {
  it('names the methods the native side binds, with their arguments of the same kinds in the same order', () => {
    const desktop = Object.entries(CONTRACT)
      .filter(([, entry]) => !('androidHost' in entry))
      .map(([name, entry]) => [name, [...entry.args]]);
    expect(Object.fromEntries(desktop)).toEqual(fixture.methods);
  });

  it.each(Object.keys(fixture.records))('checks %s as the fixture describes it', (name) => {
    const check = RECORD_CHECKS[name];
    expect(check, `no page check for ${name}`).toBeDefined();
    const fields = fixture.records[name];
    const value = least(name) as Record<string, unknown>;
    expect(check(value), `the least ${name}`).toBe(true);
    for (const [key, field] of Object.entries(fields)) {
      const withoutKey = { ...value };
      delete withoutKey[key];
      expect(check(withoutKey), `${name} without ${key}`).toBe(field.endsWith('?'));
      expect(check({ ...value, [key]: wrong(field) }), `${name}.${key} of another kind`).toBe(false);
    }
    expect(check(null)).toBe(false);
    expect(check([value])).toBe(false);
  });

  it('has a check for every record of the fixture and no other', () => {
    expect(Object.keys(RECORD_CHECKS).sort()).toEqual(Object.keys(fixture.records).sort());
  });

  it('passes, in every store step, arguments of the kinds the table gives', () => {
    const kindOf = (v: unknown) => (typeof v === 'string' ? 'string' : typeof v === 'boolean' ? 'boolean' : Number.isSafeInteger(v) ? 'integer' : 'other');
    for (const step of fixture.steps.filter((s) => s.store && s.reply.error === undefined)) {
      const entry = CONTRACT[step.call as BridgeMethod];
      expect(entry, step.name).toBeDefined();
      expect(withScope(step.args).map(kindOf), step.name).toEqual([...entry.args]);
    }
  });

  it('runs every call of the fixture through NativeNoteStore and the table', async () => {
    const store = createNoteStore(fixture.scope);
    expect(store).toBeInstanceOf(NativeNoteStore);
    const operations = store as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>;

    for (const step of fixture.steps) {
      const { reply } = step;
      const value = reply.error === undefined ? replyOf(reply) : undefined;
      runtime.answer(step.call, () => {
        if (reply.error !== undefined) throw nativeError(step.call, reply.error, reply.code);
        return value;
      });
      const before = runtime.calls.length;
      const outcome = step.store
        ? operations[step.store.op](...step.store.args)
        : callNative(step.call, ...withScope(step.args)).then((answer) => checkReply(step.call as BridgeMethod, answer));
      const settled = await outcome.then(
        (result) => ({ result }),
        (error: unknown) => ({ error }),
      );

      expect(runtime.calls.slice(before), step.name).toEqual([{ name: step.call, args: withScope(step.args) }]);
      if (reply.error !== undefined) {
        expect('error' in settled && settled.error, step.name).toBeInstanceOf(NativeCallError);
        expect('error' in settled && settled.error, step.name).toMatchObject({ message: reply.error, method: step.call, code: reply.code });
        continue;
      }
      expect(settled, step.name).not.toHaveProperty('error');
      const result = 'result' in settled ? settled.result : undefined;
      if (step.store && 'result' in step.store) expect(result, step.name).toEqual(step.store.result);
      else expect(result ?? null, step.name).toEqual(value);
    }
  });
});
