// A web link clicked in the split view's preview reaches the system's
// browser. The window hands it to the desktop's default handler for the
// link's scheme; the test's desktop (its own XDG data and configuration
// folders) names a small script as that handler, which writes down what it
// was asked to open.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launch, sandbox, until, type RunningApp } from './harness';

const LINK = 'https://example.com/zelvaquip-journey?from=preview';
const ENTER = '\uE007';

describe('a web link in the preview', () => {
  const box = sandbox();
  const opened = join(box.root, 'opened.txt');
  let app: RunningApp;

  beforeAll(async () => {
    const browser = join(box.root, 'test-browser');
    writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(browser, 0o755);
    const applications = join(box.env.XDG_DATA_HOME!, 'applications');
    mkdirSync(applications, { recursive: true });
    writeFileSync(
      join(applications, 'zelvaquip-test-browser.desktop'),
      ['[Desktop Entry]', 'Type=Application', 'Name=Test browser', `Exec=${browser} %u`, 'NoDisplay=true', 'MimeType=x-scheme-handler/http;x-scheme-handler/https;', ''].join('\n'),
    );
    writeFileSync(
      join(box.configHome, 'mimeapps.list'),
      ['[Default Applications]', 'x-scheme-handler/http=zelvaquip-test-browser.desktop', 'x-scheme-handler/https=zelvaquip-test-browser.desktop', ''].join('\n'),
    );
    // Only the desktop's own lookup: no portal may answer instead.
    delete box.env.GTK_USE_PORTAL;
    app = await launch({ box });
  });

  afterAll(async () => {
    await app?.close();
    box.remove();
  });

  it('opens in the system browser when clicked, and the window stays on the app', async () => {
    await app.run(`localStorage.setItem('zelvaquip:vim', '0'); localStorage.setItem('zelvaquip:viewMode:v2', 'split'); location.reload();`);
    await app.ready();
    await until<boolean>(app, `return !!document.querySelector('.zelvaquip-compose');`, (v) => v === true);
    await app.run(`document.querySelector('.zelvaquip-compose').click();`);
    const area = await app.client.findElement('css selector', '.zelvaquip-input-bridge');
    await app.client.elementSendKeys(Object.values(area)[0] as string, `Links${ENTER}${ENTER}[the site](${LINK})`);
    // Until the closing parenthesis is typed, the bare address is a link of its own in the preview;
    // only the finished link, which no later render replaces, is clicked.
    const FINISHED = `const a = document.querySelector('.zelvaquip-preview a[data-href]');
      return a && a.textContent === 'the site' ? a.getAttribute('data-href') : null;`;
    await until<string | null>(app, FINISHED, (v) => v === LINK);

    // A script may not open anything by itself: only the user's click below reaches the browser.
    await app.run(`window.open('https://example.com/not-asked-for', '_blank', 'noopener'); return null;`);
    const link = await app.client.findElement('css selector', '.zelvaquip-preview a[data-href]');
    await app.client.elementClick(Object.values(link)[0] as string);
    const end = Date.now() + 20_000;
    while (!(existsSync(opened) && readFileSync(opened, 'utf8').includes(LINK)) && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    expect(existsSync(opened) ? readFileSync(opened, 'utf8') : '').toBe(`${LINK}\n`);
    expect(await app.run('return location.origin + location.pathname;')).toBe('zelvaquip://app/');
  });
});
