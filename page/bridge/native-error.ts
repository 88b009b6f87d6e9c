// How a failed bridge call reaches page code: the native error's text (shown
// to nobody as is; callers turn it into their own sentence), the method that
// failed and a code to branch on. Code decides, never the text: the text is
// for people and may be reworded, the code is part of the bridge.

/** The codes of the bridge's error wire. */
export const ERROR_CODES = ['failed', 'invalid-argument', 'not-found', 'not-bound', 'cancelled', 'busy', 'io'] as const;
export type NativeErrorCode = (typeof ERROR_CODES)[number];

const NO_ANSWER = 'The app did not say why this failed.';

/** A failed bridge call: the native error text, which method failed and why, as a code. */
export class NativeCallError extends Error {
  readonly method: string;
  readonly code: NativeErrorCode;

  constructor(method: string, message: string, code: NativeErrorCode = 'failed', options?: { cause?: unknown }) {
    super(message, options);
    this.name = 'NativeCallError';
    this.method = method;
    this.code = code;
  }

  /**
   * The error for a rejection of the shell's runtime. A runtime that sends
   * no code (an older native side), or one this page does not know, counts
   * as "failed".
   */
  static from(method: string, rejection: unknown): NativeCallError {
    const text = rejection instanceof Error ? rejection.message : typeof rejection === 'string' ? rejection : '';
    return new NativeCallError(method, text || NO_ANSWER, codeOf(rejection), { cause: rejection });
  }
}

function codeOf(rejection: unknown): NativeErrorCode {
  if (typeof rejection !== 'object' || rejection === null) return 'failed';
  const code = (rejection as { code?: unknown }).code;
  return (ERROR_CODES as readonly unknown[]).includes(code) ? (code as NativeErrorCode) : 'failed';
}

/** True when a native call ended because the user cancelled (a dialog, a run). */
export function isCancelled(error: unknown): boolean {
  return error instanceof NativeCallError && error.code === 'cancelled';
}
