// One line per event on standard output. Callers pass only what is safe to
// keep: never tokens, tickets, passwords, invite codes or note text.

export interface Logger {
  info(event: string, fields?: Record<string, string | number | boolean | undefined>): void;
}

export function lineLogger(write: (line: string) => void): Logger {
  return {
    info(event, fields) {
      let line = `${new Date().toISOString()} ${event}`;
      if (fields) {
        for (const [k, v] of Object.entries(fields)) {
          if (v !== undefined) line += ` ${k}=${typeof v === 'string' ? JSON.stringify(v) : v}`;
        }
      }
      write(line + '\n');
    },
  };
}

export const silentLogger: Logger = { info() {} };
