// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { editorWith, play, shown } from '../editor/editor-driver';
import type { AgentProgress } from '../bridge/records';
import { closedMessage, conflictMessage, failedMessage, BUSY_HERE, Writers } from './writers';
import type { Agent, AgentsPort } from './writing-agents';
import type { ToastAction } from './toast';

const CLAUDE: Agent = { id: 'claude', name: 'Claude Code', path: '/bin/claude', command: 'claude', enabled: true, custom: false };
const CODEX: Agent = { id: 'codex', name: 'Codex', path: '/bin/codex', command: 'codex', enabled: true, custom: false };

/** A native agents service whose runs finish when the test says so. */
function scriptedAgents() {
  const runs = new Map<string, { agentId: string; prompt: string; finish(text: string): void; fail(): void }>();
  const stopped: string[] = [];
  let progress: (p: AgentProgress) => void = () => undefined;
  const port: AgentsPort = {
    list: async () => [CLAUDE, CODEX],
    configure: async () => undefined,
    remove: async () => undefined,
    pick: async () => undefined,
    run: (key, agentId, prompt) =>
      new Promise((resolve, reject) => runs.set(key, { agentId, prompt, finish: resolve, fail: () => reject(new Error('agent exited with status 1')) })),
    stop: async (key) => void stopped.push(key),
    onProgress: (handler) => {
      progress = handler;
      return () => undefined;
    },
  };
  return { port, runs, stopped, emit: (id: string, text: string) => progress({ id, text }) };
}

function setup(marked: string) {
  const agents = scriptedAgents();
  const editor = editorWith(marked, { now: () => 0 });
  const toasts: { message: string; action?: ToastAction }[] = [];
  const copied: string[] = [];
  let n = 0;
  const writers = new Writers({
    agents: agents.port,
    editor: () => editor,
    toast: (message, action) => toasts.push({ message, action }),
    writeClipboard: async (text) => void copied.push(text),
    storage: { getItem: () => null },
    newKey: () => `job-${++n}`,
  });
  writers.setEnabled([CLAUDE, CODEX]);
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { agents, editor, writers, toasts, copied, settle };
}

describe('writings in the note', () => {
  it('runs a slash command, shows its progress as a draft and writes the result as one undo step', async () => {
    const { agents, editor, writers, settle } = setup('Intro\n|');
    play(editor, ['"/claude add a summary', 'Enter']);
    expect(shown(editor)).toBe('Intro\n\n|');
    const run = agents.runs.get('job-1')!;
    expect(run.agentId).toBe('claude');
    expect(run.prompt).toContain('"instruction":"add a summary"');
    expect(writers.labels).toEqual(['Claude Code on line 2']);
    expect(writers.bar.textContent).toBe('Claude Code on line 2 · Stop');
    agents.emit('job-1', 'Sum');
    expect(editor.drafts.drafts.get('job-1')?.text).toBe('Sum');
    run.finish('Summary.');
    await settle();
    expect(shown(editor)).toBe('Intro\nSummary.\n|');
    expect(writers.bar.childElementCount).toBe(0);
    editor.undo();
    expect(shown(editor)).toBe('Intro\n\n|');
  });

  it('keeps what was written when stopped, and drops the result that comes after', async () => {
    const { agents, editor, writers, settle } = setup('Intro\n|');
    play(editor, ['"/claude go on', 'Enter']);
    agents.emit('job-1', 'Half a sent');
    (writers.bar.firstElementChild as HTMLButtonElement).click();
    expect(agents.stopped).toEqual(['job-1']);
    expect(shown(editor)).toBe('Intro\nHalf a sent\n|');
    agents.runs.get('job-1')!.finish('Half a sentence, finished.');
    agents.emit('job-1', 'late progress');
    await settle();
    expect(shown(editor)).toBe('Intro\nHalf a sent\n|');
  });

  it('leaves a selection alone when its replacement is stopped half-way, offering the text to copy', async () => {
    const { agents, editor, writers, toasts, copied } = setup('^old words| stay');
    void writers.start(CLAUDE, editor.writingSelection()!, 'replace', 'rewrite');
    agents.emit('job-1', 'new wo');
    writers.paletteEntries(() => undefined).find((e) => e.title === 'Stop Claude Code on line 1')!.run();
    expect(editor.getText()).toBe('old words stay');
    toasts.at(-1)!.action!.run();
    expect(copied).toEqual(['new wo']);
  });

  it('stops a writing whose target is edited or whose note closes, keeping its draft to copy', async () => {
    const { agents, editor, writers, toasts, copied, settle } = setup('^old words| stay');
    void writers.start(CLAUDE, editor.writingSelection()!, 'replace', 'rewrite');
    agents.emit('job-1', 'fresh');
    editor.applyChange({ line: 0, col: 3 }, { line: 0, col: 3 }, 'e');
    expect(toasts.at(-1)!.message).toBe(conflictMessage('Claude Code'));
    toasts.at(-1)!.action!.run();
    expect(copied).toEqual(['fresh']);

    void writers.start(CODEX, { from: 0, to: 0 }, 'insert', 'title');
    editor.setText('another note');
    expect(toasts.at(-1)!.message).toBe(closedMessage('Codex'));
    expect(agents.stopped).toEqual(['job-1', 'job-2']);
    agents.runs.get('job-1')!.finish('fresh words');
    agents.runs.get('job-2')!.finish('A title');
    await settle();
    expect(editor.getText()).toBe('another note');
  });

  it("follows another device's edits: moved by one before its place, stopped by one at it", async () => {
    const { agents, editor, writers, toasts, settle } = setup('ab|');
    void writers.start(CLAUDE, { from: 1, to: 1 }, 'insert', 'x');
    editor.applyRemoteOp(['>>', 2]);
    agents.runs.get('job-1')!.finish('1');
    await settle();
    expect(editor.getText()).toBe('>>a1b');

    void writers.start(CLAUDE, { from: 5, to: 5 }, 'insert', 'y');
    editor.replaceTextPreservingCursor('>>a1b and more');
    expect(toasts.at(-1)!.message).toBe(conflictMessage('Claude Code'));
    agents.runs.get('job-2')!.finish('2');
    await settle();
    expect(editor.getText()).toBe('>>a1b and more');
  });

  it('refuses a second writing at the same place and runs two apart at once', async () => {
    const { agents, editor, writers, toasts, settle } = setup('one\n\ntwo|');
    void writers.start(CLAUDE, { from: 4, to: 4 }, 'insert', 'a');
    void writers.start(CODEX, { from: 4, to: 4 }, 'insert', 'b');
    expect(toasts.map((t) => t.message)).toEqual([BUSY_HERE]);
    void writers.start(CODEX, { from: 8, to: 8 }, 'insert', 'c');
    expect(writers.labels).toEqual(['Claude Code on line 2', 'Codex on line 3']);
    agents.runs.get('job-3')!.finish('!');
    agents.runs.get('job-1')!.finish('middle');
    await settle();
    expect(editor.getText()).toBe('one\nmiddle\ntwo!');
  });

  it('adds a review as a quote after the selection', async () => {
    const { agents, editor, writers, settle } = setup('^Some claim.| More.');
    const entry = writers.paletteEntries(() => undefined).find((e) => e.title === 'Review selection')!;
    expect(entry).toMatchObject({ meta: '/claude', keywords: 'agent Claude Code' });
    entry.run();
    agents.runs.get('job-1')!.finish('Cite it.\r\nBe brief.\r\n');
    await settle();
    expect(editor.getText()).toBe('Some claim.\n\n> **Review**\n> Cite it.\n> Be brief.\n\n More.');
  });

  it('reports a failed run with the instruction to copy, and stops the runs of an agent switched off', async () => {
    const { agents, editor, writers, toasts, copied, settle } = setup('text|');
    void writers.start(CLAUDE, { from: 4, to: 4 }, 'insert', 'continue');
    agents.runs.get('job-1')!.fail();
    await settle();
    expect(toasts.at(-1)!.message).toBe(failedMessage('Claude Code'));
    toasts.at(-1)!.action!.run();
    expect(copied).toEqual(['continue']);
    expect(editor.drafts.active).toBe(false);

    void writers.start(CODEX, { from: 0, to: 0 }, 'insert', 'x');
    writers.setEnabled([CLAUDE]);
    expect(agents.stopped).toEqual(['job-2']);
    expect(writers.labels).toEqual([]);
  });
});
