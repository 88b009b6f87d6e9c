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

/**
 * A count may be typed before the operator and again before its motion
 * ("2d3w"); the two multiply, as three words twice over is six words.
 */
export class PendingCommand {
  /** The digits typed so far: before the operator, or after it once one waits. */
  count = '';
  /** The digits typed before the operator, once an operator waits. */
  private operatorCount = '';
  private pendingOperator: Operator | null = null;
  prefix: Prefix = '';

  get operator(): Operator | null {
    return this.pendingOperator;
  }

  /** Starts an operator; the digits typed so far become its count. */
  startOperator(op: Operator): void {
    this.pendingOperator = op;
    this.operatorCount = this.count;
    this.count = '';
  }

  /** The count (both counts multiplied), or 1; cut at a size past any text, so loops over it stay short. */
  get countValue(): number {
    const value = (digits: string): number => (digits === '' ? 1 : Math.max(1, Number.parseInt(digits, 10)));
    return Math.min(MAX_COUNT, value(this.operatorCount) * value(this.count));
  }

  get countGiven(): boolean {
    return this.count !== '' || this.operatorCount !== '';
  }

  clear(): void {
    this.count = '';
    this.operatorCount = '';
    this.pendingOperator = null;
    this.prefix = '';
  }

  /** What the status bar shows: the keys as typed, the prefix last. */
  keys(): string {
    return this.operatorCount + (this.pendingOperator ? KEY_OF_OPERATOR[this.pendingOperator] : '') + this.count + this.prefix;
  }
}
