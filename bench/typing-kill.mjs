/* global process, console */
// Typing lost to a kill -9: the real desktop window is driven through
// WebKitWebDriver, keys are typed into a new note at a fixed rate, the app is
// killed with SIGKILL at a random moment, and after the next start the note
// is read back. Reported per rate: characters typed more than 100 ms before
// the kill that are missing after the restart (the goal is 0). Needs a
// display; without one it runs itself under Xvfb (desktop-driver.mjs).
// KILLS (default 20) and RATES (default "12,80") change the run.
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { children, commandName, ensureDisplay, openSession, sleep } from './desktop-driver.mjs';

ensureDisplay(import.meta.url);

const kills = Number(process.env.KILLS ?? 20);
const rates = (process.env.RATES ?? '12,80').split(',').map(Number);

function alive(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return text[text.lastIndexOf(')') + 2] !== 'Z';
  } catch {
    return false;
  }
}

function anyAppAlive() {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (commandName(entry) === 'zelvaquip' && alive(Number(entry))) {
        // Only ours: a child of one of our drivers, or reparented after the driver went.
        const env = readFileSync(`/proc/${entry}/environ`, 'utf8');
        if (env.includes(box)) return true;
      }
    } catch {
      // gone meanwhile
    }
  }
  return false;
}

const box = mkdtempSync(join(tmpdir(), 'zq-kill-bench-'));
const runtime = join(box, 'runtime');
mkdirSync(runtime);
chmodSync(runtime, 0o700);
const env = {
  ...process.env,
  XDG_CONFIG_HOME: join(box, 'config'),
  XDG_RUNTIME_DIR: runtime,
  XDG_CACHE_HOME: join(box, 'cache'),
  XDG_DATA_HOME: join(box, 'data'),
  MESA_SHADER_CACHE_DISABLE: 'true',
};

function launch() {
  return openSession({ env, ready: '!!document.querySelector(".zelvaquip-row")', tries: 400 });
}

async function killHard(session) {
  const helpers = children(session.app);
  process.kill(session.app, 'SIGKILL');
  session.driver.kill();
  for (let i = 0; i < 150 && (alive(session.app) || helpers.some(alive) || anyAppAlive()); i++) await sleep(100);
}

const EDITOR_TEXT = `const lines = [...document.querySelectorAll('.zelvaquip-content > .zelvaquip-line')];
  return lines.length ? lines.map((l) => l.textContent.replace(/\\u200b/g, '')).join('\\n') : null;`;
const LETTERS = 'abcdefghijklmnopqrstuvwxyz';

async function readBack(session, title) {
  for (let i = 0; i < 100; i++) {
    const text = await session.run(EDITOR_TEXT).catch(() => null);
    if (typeof text === 'string' && text.startsWith(title)) return text;
    await sleep(100);
  }
  return '';
}

let session = await launch();
try {
  for (const rate of rates) {
    let missing = 0;
    let owedTotal = 0;
    let typedTotal = 0;
    let typingMs = 0;
    const perKill = [];
    for (let k = 0; k < kills; k++) {
      const title = `Kill ${rate}-${k}`;
      await session.run(`document.querySelector('.zelvaquip-compose').click();`);
      const found = await session.client.findElement('css selector', '.zelvaquip-input-bridge');
      const area = Object.values(found)[0];
      await session.client.elementSendKeys(area, title + '\uE007');
      await sleep(400);
      // A random stretch of typing, so the kill lands anywhere in the save cycle.
      const duration = 1000 + Math.random() * 2000;
      let body = '';
      const sent = [];
      const start = Date.now();
      while (Date.now() - start < duration) {
        const due = Math.floor(((Date.now() - start) / 1000) * rate) + 1 - body.length;
        if (due > 0) {
          let keys = '';
          for (let i = 0; i < due; i++) keys += LETTERS[(body.length + i) % 26];
          await session.client.elementSendKeys(area, keys);
          body += keys;
          sent.push({ at: Date.now(), upTo: body.length });
        } else {
          await sleep(2);
        }
      }
      const killedAt = Date.now();
      typingMs += killedAt - start;
      typedTotal += body.length;
      await killHard(session);
      const owedLength = Math.max(0, ...sent.filter((s) => s.at <= killedAt - 100).map((s) => s.upTo));
      const owed = `${title}\n${body.slice(0, owedLength)}`;
      session = await launch();
      const shown = await readBack(session, title);
      let common = 0;
      while (common < owed.length && shown[common] === owed[common]) common++;
      const lost = Math.max(0, Math.min(owedLength, owed.length - common));
      if (process.env.VERBOSE) console.log(JSON.stringify({ owed, shown }));
      missing += lost;
      owedTotal += owedLength;
      perKill.push(lost);
    }
    console.log(
      `kill -9 at ${rate} characters/s (achieved ${((typedTotal * 1000) / typingMs).toFixed(1)}/s), ${kills} kills: ` +
        `${missing} of ${owedTotal} characters typed more than 100 ms before the kill missing after restart ` +
        `(per kill: ${perKill.join(' ')})`,
    );
  }
} finally {
  await session.client.deleteSession().catch(() => undefined);
  session.driver.kill();
  await sleep(500);
  rmSync(box, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
