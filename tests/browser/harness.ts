/**
 * Runs page code in Debian's Chromium, headless, through playwright-core.
 * No tool ever downloads a browser: the executable is /usr/bin/chromium.
 *
 *   const harness = await startHarness();          // in beforeAll
 *   const page = await harness.openModule('tests/browser/fixtures/x.ts', {
 *     stylesheets: ['page/styles/app.css'],        // optional, repo-relative
 *   });
 *   await page.evaluate(() => ...);                // the module ran before `load`
 *                                                  // (not its top-level awaits)
 *   expect(harness.pageErrors).toEqual([]);
 *   await harness.close();                         // in afterAll; never throws
 *
 * `openModule` serves the repository through a Vite dev server (the repo's
 * vite.config.ts with the repository as root), so any page or test module is
 * importable by its repo-relative path and TypeScript is compiled on request.
 * `buildTestPage` makes a production bundle of the same kind of page instead,
 * for measurements; `serveDirectory` serves any folder of finished files.
 * Servers listen on 127.0.0.1 on a free port. Each opened page gets its own
 * browser context (fresh storage). `close` closes pages, contexts, the
 * browser and every server, even when some of them fail.
 */
import { createReadStream } from 'node:fs';
import { mkdir, mkdtemp, rm, stat, writeFile } from 'node:fs/promises';
import { createServer as createHttpServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build, createServer as createViteServer, type Plugin, type ViteDevServer } from 'vite';

export const CHROMIUM_PATH = '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** The repository's root folder. */
export const REPO_ROOT = resolve(fileURLToPath(new URL('.', import.meta.url)), '../..');

/** Options of a test page: its stylesheets (repo-relative) and title. */
export interface TestPageOptions {
  stylesheets?: string[];
  title?: string;
}

/** A running local server. */
export interface Served {
  /** Base URL without a trailing slash, e.g. "http://127.0.0.1:41234". */
  url: string;
  close(): Promise<void>;
}

export interface Harness {
  readonly browser: Browser;
  /** Uncaught errors and console.error texts of every page opened so far. */
  readonly pageErrors: string[];
  /** A new page in a fresh context, at `url` when given. */
  openPage(url?: string): Promise<Page>;
  /** A page that loads `entry` (repo-relative TS/JS module) and the stylesheets. */
  openModule(entry: string, options?: TestPageOptions): Promise<Page>;
  /** Serves `dir`; closed with the harness. */
  serveDirectory(dir: string): Promise<string>;
  close(): Promise<void>;
}

/** Launches Chromium with the fixed arguments. */
export function launchChromium(): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS, headless: true });
}

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};

function listen(server: Server): Promise<string> {
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => ok(`http://127.0.0.1:${(server.address() as AddressInfo).port}`));
  });
}

function closeServer(server: Server): Promise<void> {
  return new Promise((ok) => {
    server.closeAllConnections();
    server.close(() => ok());
  });
}

/** Serves the files under `dir` ("/" gives index.html); nothing outside it. */
export async function serveDirectory(dir: string): Promise<Served> {
  const root = resolve(dir);
  const server = createHttpServer(async (req, res) => {
    let file: string;
    try {
      file = normalize(join(root, decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)));
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (file !== root && !file.startsWith(root + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if ((await stat(file)).isDirectory()) file = join(file, 'index.html');
      await stat(file);
    } catch {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      'content-type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream',
      'cache-control': 'no-store',
    });
    createReadStream(file).pipe(res);
  });
  const url = await listen(server);
  return { url, close: () => closeServer(server) };
}

const attr = (value: string) => value.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

function pageHtml(script: string, options: TestPageOptions): string {
  const links = (options.stylesheets ?? []).map((css) => `<link rel="stylesheet" href="/${attr(css)}">`).join('\n');
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>${attr(options.title ?? 'test page')}</title>
${links}
</head><body><div id="app"></div>
${script}
</body></html>`;
}

const TEST_PAGE = '/__harness/page.html';

/** The path of the dev server's generated page for `entry`. */
export function testPagePath(entry: string, options: TestPageOptions = {}): string {
  const query = new URLSearchParams({ entry });
  for (const css of options.stylesheets ?? []) query.append('css', css);
  if (options.title) query.set('title', options.title);
  return `${TEST_PAGE}?${query}`;
}

function testPagePlugin(): Plugin {
  return {
    name: 'zelvaquip-test-page',
    configureServer(server) {
      server.middlewares.use(async (req, res, next) => {
        const url = new URL(req.url ?? '/', 'http://x');
        if (url.pathname !== TEST_PAGE) return next();
        const entry = url.searchParams.get('entry') ?? '';
        const stylesheets = url.searchParams.getAll('css');
        const script = `<script type="module" src="/${attr(entry)}"></script>`;
        const html = pageHtml(script, { stylesheets, title: url.searchParams.get('title') ?? undefined });
        res.setHeader('content-type', 'text/html; charset=utf-8');
        res.end(await server.transformIndexHtml(req.url ?? TEST_PAGE, html));
      });
    },
  };
}

/**
 * A Vite dev server over the whole repository with the repo's Vite config;
 * `testPagePath` names a page that loads one module with stylesheets.
 */
export async function serveRepository(): Promise<Served> {
  const server: ViteDevServer = await createViteServer({
    configFile: join(REPO_ROOT, 'vite.config.ts'),
    root: REPO_ROOT,
    base: '/',
    logLevel: 'warn',
    clearScreen: false,
    plugins: [testPagePlugin()],
    // Dependencies are not discovered while pages load, so a test never sees
    // the reload that a late optimisation would trigger.
    optimizeDeps: { noDiscovery: true, include: [] },
    server: { host: '127.0.0.1', port: 0, watch: null },
  });
  await server.listen();
  const address = server.httpServer?.address() as AddressInfo;
  return { url: `http://127.0.0.1:${address.port}`, close: () => server.close() };
}

/** A production bundle in a temporary folder. */
export interface BuiltPage {
  /** Folder with index.html and assets/, for serveDirectory. */
  dir: string;
  remove(): Promise<void>;
}

/**
 * A production bundle (the repo's Vite config) of a page that loads the
 * stylesheets and `entry`, as the shipped page would be built.
 */
export async function buildTestPage(entry: string, options: TestPageOptions = {}): Promise<BuiltPage> {
  const work = await mkdtemp(join(tmpdir(), 'zq-page-'));
  const remove = () => rm(work, { recursive: true, force: true });
  try {
    const source = join(work, 'src');
    await mkdir(source);
    const imports = [...(options.stylesheets ?? []), entry].map((file) => `import ${JSON.stringify(join(REPO_ROOT, file))};`);
    const script = `<script type="module">\n${imports.join('\n')}\n</script>`;
    await writeFile(join(source, 'index.html'), pageHtml(script, { title: options.title }));
    await build({
      configFile: join(REPO_ROOT, 'vite.config.ts'),
      root: source,
      logLevel: 'warn',
      build: { outDir: join(work, 'dist'), emptyOutDir: true },
    });
    return { dir: join(work, 'dist'), remove };
  } catch (error) {
    await remove();
    throw error;
  }
}

/** Runs `step`, swallowing a failure or a hang longer than `ms`. */
async function settle(step: () => Promise<unknown>, ms = 10_000): Promise<void> {
  let timer: NodeJS.Timeout | undefined;
  await Promise.race([
    step().catch(() => undefined),
    new Promise((ok) => (timer = setTimeout(ok, ms))),
  ]);
  clearTimeout(timer);
}

/** Launches the browser; pages and servers are made on demand. */
export async function startHarness(): Promise<Harness> {
  const browser = await launchChromium();
  const pageErrors: string[] = [];
  const closers: (() => Promise<void>)[] = [];
  let repository: Promise<Served> | null = null;

  const openPage = async (url?: string): Promise<Page> => {
    const context = await browser.newContext();
    closers.push(() => context.close());
    const page = await context.newPage();
    page.on('pageerror', (error) => pageErrors.push(`${error.name}: ${error.message}`));
    // Failed loads are left out: tests provoke them (revoked object URLs)
    // and a missing module surfaces as an uncaught error anyway.
    page.on('console', (message) => {
      if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) {
        pageErrors.push(message.text());
      }
    });
    if (url) await page.goto(url);
    return page;
  };

  return {
    browser,
    pageErrors,
    openPage,
    async openModule(entry, options = {}) {
      if (!repository) {
        repository = serveRepository();
        const served = repository;
        closers.push(async () => (await served).close());
      }
      return openPage((await repository).url + testPagePath(entry, options));
    },
    async serveDirectory(dir) {
      const served = await serveDirectory(dir);
      closers.push(() => served.close());
      return served.url;
    },
    async close() {
      for (const close of closers.splice(0).reverse()) await settle(close);
      await settle(() => browser.close());
    },
  };
}
