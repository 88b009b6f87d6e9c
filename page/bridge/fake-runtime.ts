// A stand-in for the shell's runtime object, for tests: records every call,
// answers from per-method functions and delivers events on demand.
import type { NativeRuntime } from './native';

export interface FakeRuntime extends NativeRuntime {
  /** Every call made, in order: method name and arguments. */
  readonly calls: Array<{ name: string; args: unknown[] }>;
  /** Answers calls of `name`; a throw becomes the rejection. Unanswered methods reject as not bound. */
  answer(name: string, reply: (...args: unknown[]) => unknown): void;
  /** Delivers an event to the current subscribers. */
  emit(name: string, payload: unknown): void;
  /** Number of current subscribers of `name`. */
  subscribers(name: string): number;
}

export function fakeRuntime(platform = 'linux'): FakeRuntime {
  const calls: Array<{ name: string; args: unknown[] }> = [];
  const replies = new Map<string, (...args: unknown[]) => unknown>();
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  return {
    platform,
    calls,
    async call(name, ...args) {
      calls.push({ name, args });
      const reply = replies.get(name);
      if (!reply) throw nativeError(name, `method ${name} is not bound`, 'not-bound');
      // Round-trip through JSON as the real bridge does.
      const value = await reply(...args);
      return value === undefined ? null : (JSON.parse(JSON.stringify(value)) as unknown);
    },
    on(name, handler) {
      const set = handlers.get(name) ?? new Set();
      handlers.set(name, set);
      // Each subscription is its own, even for the same handler twice.
      const entry = (payload: unknown) => handler(payload);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    answer(name, reply) {
      replies.set(name, reply);
    },
    emit(name, payload) {
      for (const handler of [...(handlers.get(name) ?? [])]) handler(JSON.parse(JSON.stringify(payload)));
    },
    subscribers(name) {
      return handlers.get(name)?.size ?? 0;
    },
  };
}

/** A rejection as the shell's runtime makes it: the native text, the method and, when sent, the code. */
export function nativeError(method: string, message: string, code?: string): Error {
  return Object.assign(new Error(message), code === undefined ? { method } : { method, code });
}
