// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { AgentsPane, COMMAND_IN_USE, INVALID_COMMAND, NO_AGENTS, SAVE_FAILED, setupAgentsPanel } from './agents-pane';
import type { Agent, AgentsPort } from './writing-agents';

function agent(id: string, command: string, enabled: boolean, custom = false): Agent {
  return { id, name: id === 'claude' ? 'Claude Code' : id, path: `/usr/bin/${id}`, command, enabled, custom };
}

/** A native registry in memory; `refuse` makes the next change fail. */
function registry(initial: Agent[]) {
  let agents = initial;
  const state = { refuse: false, calls: [] as unknown[][] };
  const change = async (call: unknown[], next: () => Agent[]) => {
    state.calls.push(call);
    if (state.refuse) throw new Error('executable not found');
    agents = next();
  };
  const port: AgentsPort = {
    list: async () => agents.map((a) => ({ ...a })),
    configure: (id, command, enabled) => change(['Configure', id, command, enabled], () => agents.map((a) => (a.id === id ? { ...a, command, enabled } : a))),
    remove: (id) => change(['Remove', id], () => agents.filter((a) => a.id !== id)),
    pick: (command, args) => change(['Pick', command, args], () => [...agents, { ...agent('writer', command, false, true), args }]),
    run: async () => '',
    stop: async () => undefined,
    onProgress: () => () => undefined,
  };
  return { port, state };
}

async function open(initial: Agent[]) {
  const { port, state } = registry(initial);
  const panel = document.createElement('div');
  const button = document.createElement('button');
  const enabled: string[][] = [];
  const pane = new AgentsPane({ panel, button }, { agents: port, storage: localStorage, onEnabled: (list) => enabled.push(list.map((a) => a.id)) });
  await pane.load();
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const status = () => panel.querySelector('[role="status"]')!.textContent;
  const field = (name: string) => panel.querySelector<HTMLInputElement>(`[aria-label="${name} slash command"]`)!;
  const toggle = (name: string) => panel.querySelector<HTMLInputElement>(`[aria-label="Enable ${name}"]`)!;
  return { pane, panel, button, state, enabled, settle, status, field, toggle };
}

describe('the Agents pane', () => {
  it('switches an agent on with the command in its field and reports the enabled agents', async () => {
    const { state, enabled, settle, field, toggle, panel } = await open([agent('claude', 'claude', false), agent('codex', 'codex', true)]);
    expect(enabled).toEqual([['codex']]);
    field('Claude Code').value = ' /write ';
    toggle('Claude Code').checked = true;
    toggle('Claude Code').dispatchEvent(new Event('change'));
    await settle();
    expect(state.calls).toEqual([['Configure', 'claude', 'write', true]]);
    expect(enabled.at(-1)).toEqual(['claude', 'codex']);
    expect([...panel.querySelectorAll('option')].map((o) => o.textContent)).toEqual(['Claude Code', 'codex']);
  });

  it.each([
    { command: 'Write', message: INVALID_COMMAND },
    { command: '9lives', message: INVALID_COMMAND },
    { command: 'codex', message: COMMAND_IN_USE },
    { command: 'table', message: COMMAND_IN_USE },
  ])('refuses the command "$command"', async ({ command, message }) => {
    const { state, field, toggle, status } = await open([agent('claude', 'claude', false), agent('codex', 'codex', true)]);
    field('Claude Code').value = command;
    toggle('Claude Code').checked = true;
    toggle('Claude Code').dispatchEvent(new Event('change'));
    expect(status()).toBe(message);
    expect(toggle('Claude Code').checked).toBe(false);
    expect(state.calls).toEqual([]);
  });

  it('draws the rows again from the last answer when a change fails', async () => {
    const { state, settle, field, status } = await open([agent('claude', 'claude', true)]);
    state.refuse = true;
    field('Claude Code').value = 'scribe';
    field('Claude Code').dispatchEvent(new Event('change'));
    await settle();
    expect(status()).toBe(SAVE_FAILED);
    expect(field('Claude Code').value).toBe('claude');
  });

  it('registers a custom executable with its arguments and removes it again', async () => {
    const { panel, state, settle } = await open([]);
    expect(panel.textContent).toContain(NO_AGENTS);
    const form = panel.querySelector('form')!;
    (panel.querySelector('.zelvaquip-agents-add') as HTMLButtonElement).click();
    expect(form.hidden).toBe(false);
    form.querySelector('input')!.value = 'writer';
    form.querySelector('textarea')!.value = '--print\n\n--model x y';
    form.dispatchEvent(new Event('submit', { cancelable: true }));
    await settle();
    expect(state.calls).toEqual([['Pick', 'writer', ['--print', '--model x y']]]);
    expect(form.hidden).toBe(true);
    expect(panel.querySelector('.zelvaquip-agent-path')!.textContent).toBe('/usr/bin/writer --print --model x y');
    (panel.querySelector('.zelvaquip-agent-remove') as HTMLButtonElement).click();
    await settle();
    expect(panel.textContent).toContain(NO_AGENTS);
  });

  it('stays hidden in a plain browser', () => {
    const panel = document.createElement('div');
    const button = document.createElement('button');
    const { port } = registry([agent('claude', 'claude', true)]);
    expect(setupAgentsPanel({ panel, button }, { agents: port, storage: localStorage, onEnabled: () => undefined }, false)).toBeNull();
    expect(button.hidden).toBe(true);
    expect(panel.childElementCount).toBe(0);
  });
});
