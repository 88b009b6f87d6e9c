// Writing with an agent in the desktop window, from the Agents pane to the
// text in the note: a scripted "claude" on the PATH stands in for the tool,
// and the run goes through the real native agents service.
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { alive, composeNote, editorInput, elementId, launch, sandbox, until, type RunningApp, type Sandbox } from './harness';

const KEY = { enter: '\uE007', control: '\uE009' };

/**
 * A "claude" that keeps the prompt it was given and writes in two steps;
 * asked to write "slowly", it stops after half a sentence until it is ended.
 */
function claudeScript(promptFile: string, pidFile: string): string {
  const delta = (text: string) => JSON.stringify({ type: 'stream_event', event: { delta: { type: 'text_delta', text } } });
  return [
    '#!/bin/sh',
    `echo $$ > '${pidFile}'`,
    `cat > '${promptFile}'`,
    `if grep -q slowly '${promptFile}'; then echo '${delta('Half a')}'; sleep 300; fi`,
    `echo '${delta('We saw')}'; sleep 0.3`,
    `echo '${delta(' three lakes.')}'; sleep 0.3`,
    `echo '${JSON.stringify({ type: 'result', result: 'We saw three lakes.' })}'`,
  ].join('\n');
}

const lineText = (line: number) => `const el = document.querySelector('.zelvaquip-line[data-line="${line}"]');
  return el ? [...el.querySelectorAll('[data-col]:not(.zelvaquip-empty-anchor)')].map((s) => s.textContent).join('') : null;`;

describe('writing with an agent in the desktop window', () => {
  let box: Sandbox;
  let app: RunningApp;
  let promptFile: string;
  let pidFile: string;

  beforeAll(async () => {
    box = sandbox();
    const bin = join(box.root, 'bin');
    mkdirSync(bin);
    promptFile = join(box.root, 'prompt.txt');
    pidFile = join(box.root, 'claude.pid');
    writeFileSync(join(bin, 'claude'), claudeScript(promptFile, pidFile));
    chmodSync(join(bin, 'claude'), 0o755);
    box.env.PATH = `${bin}:${box.env.PATH ?? '/usr/bin:/bin'}`;
    app = await launch({ box });
    await until<number>(app, `return document.querySelectorAll('.zelvaquip-row-title').length;`, (n) => n > 0);
  });

  afterAll(async () => {
    await app?.close();
    box?.remove();
  });

  it('switches the agent on in Settings, writes a slash command into the note and undoes it in one step', async () => {
    await app.run(`document.querySelector('.zelvaquip-settings-button').click();
      document.querySelector('[data-category="agents"]').click();`);
    await until<boolean>(app, `return !!document.querySelector('[aria-label="Enable Claude Code"]');`, (v) => v);
    await app.run(`document.querySelector('[aria-label="Enable Claude Code"]').click();`);
    await until<string[]>(app, `return [...document.querySelectorAll('.zelvaquip-agents-select option')].map((o) => o.textContent);`, (v) => v?.includes('Claude Code'));
    // Settings closes through the history, so the note list takes clicks once it is gone.
    await app.run(`document.querySelector('.zelvaquip-settings-done').click();`);
    await until<boolean>(app, `return !!document.querySelector('.zelvaquip-settings')?.hidden;`, (v) => v);
    const area = await composeNote(app);
    await app.client.elementSendKeys(area, `Trip notes${KEY.enter}/claude add a summary${KEY.enter}`);
    await until<string | null>(app, lineText(1), (t) => t === 'We saw three lakes.');
    expect(await app.run<number>(`return document.querySelectorAll('.zelvaquip-writing, .zelvaquip-writers .zelvaquip-btn').length;`)).toBe(0);
    const prompt = readFileSync(promptFile, 'utf8').split('\n');
    expect(JSON.parse(prompt[2])).toMatchObject({ instruction: 'add a summary', title: 'Trip notes', before: 'Trip notes\n', selection: '' });

    await app.client.elementSendKeys(area, `${KEY.control}z${KEY.control}`);
    await until<string | null>(app, lineText(1), (t) => t === '');
    expect(await app.run<string | null>(lineText(0))).toBe('Trip notes');
  });

  it("keeps the half sentence written when the draft's Stop button is pressed, and ends the agent", async () => {
    const area = await editorInput(app);
    await app.client.elementSendKeys(area, `${KEY.control}a${KEY.control}Lakes${KEY.enter}/claude write slowly${KEY.enter}`);
    await until<string | null>(app, `return document.querySelector('.zelvaquip-writing')?.firstChild?.textContent ?? null;`, (t) => t === 'Half a');
    const pid = Number(readFileSync(pidFile, 'utf8'));
    await app.client.elementClick(await elementId(app, '.zelvaquip-writing button'));
    await until<string | null>(app, lineText(1), (t) => t === 'Half a');
    expect(await app.run<number>(`return document.querySelectorAll('.zelvaquip-writing, .zelvaquip-writers .zelvaquip-btn').length;`)).toBe(0);
    expect(await app.run<boolean>(`return !!document.activeElement?.closest('.zelvaquip-host');`)).toBe(true);
    for (let i = 0; i < 100 && alive(pid); i++) await new Promise((r) => setTimeout(r, 100));
    expect(alive(pid)).toBe(false);
  });
});
