// The interpreter's modes and the half-typed command of normal mode: the
// count digits, the operator waiting for its range, and the prefix key
// waiting for its second key. The status bar shows them as typed.

export type { VimMode, VimSnapshot } from '../vim-port';

export type Operator = 'delete' | 'change' | 'yank' | 'indent' | 'outdent';

export const OPERATOR_OF_KEY: Readonly<Record<string, Operator>> = { d: 'delete', c: 'change', y: 'yank', '>': 'indent', '<': 'outdent' };

const KEY_OF_OPERATOR: Readonly<Record<Operator, string>> = { delete: 'd', change: 'c', yank: 'y', indent: '>', outdent: '<' };

/**
 * "r", "f", "F", "t", "T" and "g" wait for one more key; "i" and "a" (only
 * after an operator) wait for a text object's key.
 */
export type Prefix = '' | 'r' | 'f' | 'F' | 't' | 'T' | 'g' | 'i' | 'a';

const MAX_COUNT = 99_999;

export class PendingCommand {
  count = '';
  operator: Operator | null = null;
  prefix: Prefix = '';

  /** The typed count, or 1; a count past any text's size is cut so that loops over it stay short. */
  get countValue(): number {
    return this.count === '' ? 1 : Math.min(MAX_COUNT, Math.max(1, Number.parseInt(this.count, 10)));
  }

  get countGiven(): boolean {
    return this.count !== '';
  }

  get isEmpty(): boolean {
    return this.count === '' && this.operator === null && this.prefix === '';
  }

  clear(): void {
    this.count = '';
    this.operator = null;
    this.prefix = '';
  }

  /** What the status bar shows: digits, then the operator's key, then the prefix. */
  keys(): string {
    return this.count + (this.operator ? KEY_OF_OPERATOR[this.operator] : '') + this.prefix;
  }
}
