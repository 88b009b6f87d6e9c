import type { Timers } from '../shell/timers';
import { SOCKET_OPEN, type LiveSocket } from './live-socket';

/** Waits before reconnect attempt n (0-based): 600 ms doubling, at most 15 s. */
export function reconnectDelay(attempt: number): number {
  return Math.min(15_000, 600 * 2 ** Math.min(attempt, 5));
}

export interface LiveConnectionHost {
  timers: Timers;
  /** The socket's URL (calling the ticket endpoint when needed); null or a rejection when there is none now. */
  url(): Promise<string | null>;
  createSocket(url: string): LiveSocket;
  /** A REST pass, run before every reconnect attempt. */
  syncNow(): Promise<void>;
  opened(): void;
  message(data: unknown): void;
  /** The current socket closed (or was closed by `stop`). */
  closed(): void;
}

type Phase = 'stopped' | 'idle' | 'opening' | 'open' | 'waiting';

/**
 * One WebSocket kept open while not stopped, reopened after a close with a
 * backoff that a successful open resets.
 * Invariants: at most one socket exists (a second `open` reuses one that is
 * opening or open); a retry timer is set only in "waiting"; events of a
 * socket that is no longer the current one change nothing.
 */
export class LiveConnection {
  private phase: Phase = 'stopped';
  private ws: LiveSocket | null = null;
  private timer: unknown = null;
  /** Reconnect attempts since the last successful open. */
  attempts = 0;
  /** Raised by every `open` that starts an attempt and by `stop`: a ticket answer of an older attempt is dropped. */
  private generation = 0;

  constructor(private readonly host: LiveConnectionHost) {}

  get isOpen(): boolean {
    return this.phase === 'open' && this.ws !== null && this.ws.readyState === SOCKET_OPEN;
  }

  /** Sends when open; false otherwise. */
  send(frame: object): boolean {
    if (!this.isOpen) return false;
    this.ws!.send(JSON.stringify(frame));
    return true;
  }

  /** Opens the socket now unless one is opening or open; a waiting retry is brought forward. */
  open(): void {
    if (this.phase === 'opening' || this.phase === 'open') return;
    this.cancelTimer();
    void this.connect();
  }

  stop(): void {
    this.shut('stopped');
  }

  /** Closes the socket and waits for the next `open`, attempts counted afresh. */
  pause(): void {
    if (this.phase === 'stopped') return;
    this.attempts = 0;
    this.shut('idle');
  }

  private shut(phase: 'stopped' | 'idle'): void {
    const wasActive = this.phase !== 'stopped' && this.phase !== 'idle';
    this.phase = phase;
    this.generation++;
    this.cancelTimer();
    const ws = this.ws;
    this.ws = null;
    try {
      ws?.close(1000, 'Stopped');
    } catch {
      // A socket that cannot even close is gone all the same.
    }
    if (wasActive) this.host.closed();
  }

  private async connect(): Promise<void> {
    const generation = ++this.generation;
    this.phase = 'opening';
    let ws: LiveSocket;
    try {
      const url = await this.host.url();
      if (generation !== this.generation) return;
      if (url === null) throw new Error('no ticket');
      ws = this.host.createSocket(url);
    } catch {
      // A failed ticket call or socket is treated as a close: the backoff
      // goes on, so a server restart never leaves the channel dead.
      if (generation === this.generation) this.retryLater();
      return;
    }
    this.ws = ws;
    ws.onopen = () => {
      if (ws !== this.ws) return;
      this.attempts = 0;
      this.phase = 'open';
      this.host.opened();
    };
    ws.onmessage = (event) => {
      if (ws === this.ws && this.phase === 'open') this.host.message(event.data);
    };
    ws.onerror = () => undefined;
    ws.onclose = () => {
      if (ws !== this.ws) return;
      this.ws = null;
      this.host.closed();
      this.retryLater();
    };
  }

  private retryLater(): void {
    const delay = reconnectDelay(this.attempts);
    this.attempts++;
    this.phase = 'waiting';
    this.timer = this.host.timers.setTimeout(() => {
      this.timer = null;
      void this.host
        .syncNow()
        .catch(() => undefined)
        .then(() => {
          if (this.phase === 'waiting') void this.connect();
        });
    }, delay);
  }

  private cancelTimer(): void {
    if (this.timer != null) this.host.timers.clearTimeout(this.timer);
    this.timer = null;
  }
}
