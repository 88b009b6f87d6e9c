// The page's main-thread tasks as Chromium's tracing records them, for
// benchmarks that ask how long the page was busy at a stretch. A probe in the
// page measures wall-clock gaps, which on a shared machine include the time
// the thread waited for a core; a task's thread time does not.
import type { CDPSession, Page } from 'playwright-core';

interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  dur?: number;
  tdur?: number;
  args?: { name?: string };
}

export interface MainThreadTasks {
  /** The longest task's thread (CPU) time in milliseconds. */
  longestCpu: number;
  /** The longest task's wall-clock time in milliseconds. */
  longestWall: number;
}

/** Records the page's tasks from `start` until `stop`. */
export class MainThreadTrace {
  private session: CDPSession | null = null;
  private events: TraceEvent[] = [];
  private complete: Promise<unknown> = Promise.resolve();

  constructor(private readonly page: Page) {}

  async start(): Promise<void> {
    this.session ??= await this.page.context().newCDPSession(this.page);
    const session = this.session;
    this.events = [];
    const collect = (e: { value: object[] }) => {
      this.events.push(...(e.value as TraceEvent[]));
    };
    session.on('Tracing.dataCollected', collect);
    this.complete = new Promise((resolve) =>
      session.once('Tracing.tracingComplete', (e) => {
        session.off('Tracing.dataCollected', collect);
        resolve(e);
      }),
    );
    await session.send('Tracing.start', { categories: 'toplevel,__metadata', transferMode: 'ReportEvents' });
  }

  async stop(): Promise<MainThreadTasks> {
    await this.session!.send('Tracing.end');
    await this.complete;
    const mains = new Set(this.events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
    // The page's renderer is the one whose main thread ran the most tasks.
    const tasks = new Map<string, TraceEvent[]>();
    for (const e of this.events) {
      const thread = `${e.pid}:${e.tid}`;
      if (e.ph !== 'X' || e.name !== 'ThreadControllerImpl::RunTask' || !mains.has(thread)) continue;
      const list = tasks.get(thread) ?? [];
      list.push(e);
      tasks.set(thread, list);
    }
    const busiest = [...tasks.values()].sort((a, b) => b.length - a.length)[0] ?? [];
    let longestCpu = 0;
    let longestWall = 0;
    for (const task of busiest) {
      longestCpu = Math.max(longestCpu, (task.tdur ?? 0) / 1000);
      longestWall = Math.max(longestWall, (task.dur ?? 0) / 1000);
    }
    return { longestCpu, longestWall };
  }
}
