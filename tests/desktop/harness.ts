// Starts the real desktop window under WebKitWebDriver, each run with its own
// configuration and runtime directories so nothing touches the user's files.
import { type ChildProcess, spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createConnection, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import WebDriver, { type Client } from 'webdriver';

/** The program under test; a build directory of its own can be chosen. */
export const appBinary = resolve(process.env.ZELVAQUIP_BIN ?? 'build/zelvaquip');
/** The same program with the extra "Test" service. */
export const testHostBinary = resolve(
  process.env.ZELVAQUIP_TEST_HOST ?? join(appBinary, '..', 'native/shell/zelvaquip_test_host'),
);

export interface Sandbox {
  root: string;
  configHome: string;
  runtimeDir: string;
  userData: string;
  env: NodeJS.ProcessEnv;
  remove(): void;
}

/** Fresh XDG configuration and runtime directories for one app instance. */
export function sandbox(): Sandbox {
  const root = mkdtempSync(join(tmpdir(), 'zq-desktop-'));
  const configHome = join(root, 'config');
  const runtimeDir = join(root, 'runtime');
  mkdirSync(configHome);
  mkdirSync(runtimeDir);
  chmodSync(runtimeDir, 0o700);
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    XDG_CONFIG_HOME: configHome,
    XDG_RUNTIME_DIR: runtimeDir,
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_DATA_HOME: join(root, 'data'),
    // Mesa's software renderer would fill the cache while helpers wind down.
    MESA_SHADER_CACHE_DISABLE: 'true',
  };
  delete env.ZELVAQUIP_ENV;
  return {
    root,
    configHome,
    runtimeDir,
    userData: join(configHome, 'Zelvaquip'),
    env,
    // WebKit's helper processes may still be writing caches as they end.
    remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }),
  };
}

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      server.close(() => done(port));
    });
  });
}

async function waitForPort(port: number, timeoutMs: number): Promise<void> {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const open = await new Promise<boolean>((done) => {
      const socket = createConnection({ port, host: '127.0.0.1' });
      socket.once('connect', () => {
        socket.destroy();
        done(true);
      });
      socket.once('error', () => done(false));
    });
    if (open) return;
    if (Date.now() > until) throw new Error(`WebKitWebDriver did not listen on ${port}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** The process ids of the children of a process. */
export function childPids(parent: number): number[] {
  const pids: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === parent) pids.push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  return pids;
}

/** True while a process exists (and is not a zombie). */
export function alive(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

export interface RunningApp {
  client: Client;
  /** The app's process, started by the driver. */
  pid: number;
  box: Sandbox;
  driver: ChildProcess;
  /** What the app and the driver wrote to standard error so far. */
  log(): string;
  /** Runs an async function body in the page and returns its result. */
  run<T>(body: string, ...args: unknown[]): Promise<T>;
  /** Waits until the page's runtime object is present and the document loaded. */
  ready(): Promise<void>;
  close(): Promise<void>;
}

/** Launches the app through WebKitWebDriver with --automation. */
export async function launch(options: { binary?: string; box?: Sandbox } = {}): Promise<RunningApp> {
  const box = options.box ?? sandbox();
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: box.env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  // The app's standard error (its log) reaches us through the driver's.
  let output = '';
  driver.stderr?.on('data', (chunk: Buffer) => {
    output += chunk.toString();
  });
  await waitForPort(port, 10_000);
  const client = await WebDriver.newSession({
    hostname: '127.0.0.1',
    port,
    path: '/',
    logLevel: 'error',
    connectionRetryCount: 0,
    capabilities: {
      'webkitgtk:browserOptions': { binary: options.binary ?? appBinary, args: ['--automation'] },
    } as WebdriverIO.Capabilities,
  });
  const pid = childPids(driver.pid ?? 0).find(
    (p) => readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('zelvaquip'),
  );
  if (pid === undefined) throw new Error('the driver started no zelvaquip process');
  const app: RunningApp = {
    client,
    pid,
    box,
    driver,
    log: () => output,
    run: <T>(body: string, ...args: unknown[]) =>
      client.executeScript(
        `return (async (...args) => { ${body} })(...arguments);`,
        args as (object | string | number | boolean | null)[],
      ) as Promise<T>,
    async ready() {
      const until = Date.now() + 20_000;
      for (;;) {
        const state = await client
          .executeScript(
            'return document.readyState === "complete" && typeof globalThis.zelvaquipRuntime === "object";',
            [],
          )
          .catch(() => false);
        if (state === true) return;
        if (Date.now() > until) throw new Error('the page did not load');
        await new Promise((r) => setTimeout(r, 100));
      }
    },
    async close() {
      const helpers = childPids(pid);
      await client.deleteSession().catch(() => undefined);
      driver.kill();
      // A driver whose session ended on its own may leave the app running.
      for (let i = 0; i < 50 && alive(pid); i++) {
        if (i === 10) process.kill(pid, 'SIGTERM');
        await new Promise((r) => setTimeout(r, 100));
      }
      // WebKit's helper processes end shortly after the app.
      for (let i = 0; i < 50 && helpers.some(alive); i++) await new Promise((r) => setTimeout(r, 100));
      if (!options.box) box.remove();
    },
  };
  await app.ready();
  return app;
}

/** Runs a script in the page until its value passes `ok`, every 100 ms; throws after `ms`. */
export async function until<T>(app: RunningApp, body: string, ok: (v: T) => boolean, ms = 20_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await app.run<T>(body).catch(() => undefined as T);
    if (ok(value)) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for: ${body}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Page scripts the journeys read the window with.
/** The notes list's titles, top to bottom. */
export const TITLES = `return [...document.querySelectorAll('.zelvaquip-row-title')].map((e) => e.textContent);`;
/** The note as drawn; a note without Markdown marks is drawn as written in every view. */
export const EDITOR_TEXT = `const lines = [...document.querySelectorAll('.zelvaquip-content > .zelvaquip-line')];
  return lines.length ? lines.map((l) => l.textContent.replace(/\\u200b/g, '')).join('\\n') : null;`;
/** The stored text of the note at the top of the list; null while there is none. */
export const TOP_NOTE_STORED = `const id = document.querySelector('.zelvaquip-row')?.dataset.id;
  return id ? (await globalThis.zelvaquipRuntime.call('Vault.Read', '', id))?.content ?? null : null;`;

/** Waits until the notes list shows the welcome note first, as it does on a fresh start. */
export function welcomeListed(app: RunningApp): Promise<string[]> {
  return until<string[]>(app, TITLES, (t) => Array.isArray(t) && t[0] === 'Welcome to Zelva Quip');
}

/** The WebDriver id of the first element that `selector` finds. */
export async function elementId(app: RunningApp, selector: string): Promise<string> {
  const found = await app.client.findElement('css selector', selector);
  return Object.values(found)[0] as string;
}

/** The editor's input, which takes the keys sent to the note. */
export function editorInput(app: RunningApp): Promise<string> {
  return elementId(app, '.zelvaquip-input-bridge');
}

/** Starts a new note with the list's compose button; resolves with the editor's input. */
export async function composeNote(app: RunningApp): Promise<string> {
  await app.run(`document.querySelector('.zelvaquip-compose').click();`);
  return editorInput(app);
}

/** The live app processes started in `box` (their environment names its configuration directory). */
export function appsIn(box: Sandbox): number[] {
  const marker = `\0XDG_CONFIG_HOME=${box.configHome}\0`;
  const pids: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/comm`, 'utf8').startsWith('zelvaquip')) continue;
      if (`\0${readFileSync(`/proc/${entry}/environ`, 'utf8')}`.includes(marker) && alive(Number(entry))) pids.push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  return pids;
}

/**
 * Waits until no live app process of `box` is left, so that the next launch
 * in it gets the single-instance lock (kept in the box's user data). Apps of
 * other sandboxes, such as other test runs on the machine, do not count.
 */
export async function quitted(box: Sandbox, ms = 10_000): Promise<void> {
  const end = Date.now() + ms;
  while (appsIn(box).length > 0) {
    if (Date.now() > end) throw new Error('the app did not quit');
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Removes `box` once its app has quit. The web process may still be writing
 * its shader cache for a moment after the app has gone, so removal is retried.
 */
export async function removeOnceQuit(box: Sandbox): Promise<void> {
  await quitted(box);
  for (let attempt = 0; ; attempt++) {
    try {
      box.remove();
      return;
    } catch (error) {
      if (attempt >= 20) throw error;
      await new Promise((r) => setTimeout(r, 250));
    }
  }
}

/** Opens the window's "Account & sync" sign-in form; the runtime is up before the shell has drawn its controls. */
export async function openSignInForm(app: RunningApp, ms = 60_000): Promise<void> {
  await until(app, `const b = document.querySelector('.zelvaquip-account'); b?.click(); return !!b;`, (v) => v === true, ms);
  await until(app, `return !!document.querySelector('.zelvaquip-account-form input[name="server"]');`, (v) => v === true, ms);
}

/** Submits the open sign-in form and waits for the reloaded page to finish its first pass. */
export async function submitSignIn(app: RunningApp, account: { url: string; email: string; password: string }, ms = 60_000): Promise<void> {
  await app.run(
    `const [url, email, password] = args;
     globalThis.zqBeforeSignIn = true;
     const form = document.querySelector('.zelvaquip-account-form');
     const set = (name, value) => {
       const input = form.querySelector('input[name="' + name + '"]');
       input.value = value;
       input.dispatchEvent(new Event('input', { bubbles: true }));
     };
     set('server', url);
     set('email', email);
     set('password', password);
     form.requestSubmit();`,
    account.url,
    account.email,
    account.password,
  );
  await until<string | null>(
    app,
    `return globalThis.zqBeforeSignIn ? null : document.querySelector('.zelvaquip-sync')?.dataset.status ?? null;`,
    (s) => s === 'synced',
    ms,
  );
}
