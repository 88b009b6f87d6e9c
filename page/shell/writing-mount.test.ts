// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { editorWith } from '../editor/editor-driver';
import { MemoryHistory } from './settings/memory-history';
import { SettingsPanel } from './settings-panel';
import type { Agent, AgentsPort } from './writing-agents';
import { setupWriting } from './writing-mount';

const agents: Agent[] = [
  { id: 'claude', name: 'Claude Code', path: '/bin/claude', command: 'claude', enabled: true, custom: false },
  { id: 'codex', name: 'Codex', path: '/bin/codex', command: 'codex', enabled: true, custom: false },
];

function mount(nativeShell: boolean) {
  const runs: [string, string][] = [];
  const port: AgentsPort = {
    list: async () => agents,
    configure: async () => undefined,
    remove: async () => undefined,
    pick: async () => undefined,
    run: (_key, agentId, prompt) => new Promise(() => void runs.push([agentId, prompt])),
    stop: async () => undefined,
    onProgress: () => () => undefined,
  };
  const settings = new SettingsPanel({ narrow: () => false, history: new MemoryHistory(), visibility: () => undefined, focusEditor: () => undefined });
  const statusBar = document.createElement('footer');
  statusBar.append(document.createElement('span'));
  const shell = document.createElement('div');
  document.body.append(shell);
  const editor = editorWith('^Some text| here', { now: () => 0 });
  const actions = setupWriting(
    { nativeShell, settings, editor: () => editor, statusBar, shell, toast: () => undefined, writeClipboard: async () => undefined, storage: localStorage },
    () => port,
  );
  return { actions, settings, statusBar, shell, runs, settle: () => new Promise((r) => setTimeout(r, 0)) };
}

describe('writing with agents in the shell', () => {
  it('asks an agent chosen in the dialog to rewrite the selection', async () => {
    const { actions, settings, statusBar, shell, runs, settle } = mount(true);
    await settle();
    expect(statusBar.firstElementChild!.className).toBe('zelvaquip-writers');
    expect(settings.el.querySelector<HTMLElement>('[data-category="agents"]')!.hidden).toBe(false);
    expect(actions().map((a) => a.title)).toEqual(['Fix grammar', 'Rewrite selection', 'Review selection', 'Ask an agent…']);
    actions()[3].run();
    const dialog = shell.querySelector('.zelvaquip-ask')!;
    const field = dialog.querySelector<HTMLInputElement>('[aria-label="Instruction"]')!;
    expect(document.activeElement).toBe(field);
    field.value = '  more formal  ';
    dialog.querySelector<HTMLSelectElement>('[aria-label="Agent"]')!.value = 'codex';
    dialog.querySelector('form')!.dispatchEvent(new Event('submit', { cancelable: true }));
    expect(shell.querySelector('.zelvaquip-ask')).toBeNull();
    expect(runs).toHaveLength(1);
    expect(runs[0][0]).toBe('codex');
    expect(runs[0][1]).toContain('"instruction":"more formal"');
    expect(actions().map((a) => a.title)).toContain('Stop Codex on line 1');
  });

  it('registers nothing in a plain browser', () => {
    const { actions, settings, statusBar } = mount(false);
    expect(actions()).toEqual([]);
    expect(settings.section('agents')?.button.hidden).toBe(true);
    expect(statusBar.querySelector('.zelvaquip-writers')).toBeNull();
  });
});
