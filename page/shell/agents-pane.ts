// The Agents pane of Settings: every registered writing agent with its slash
// command and its switch, the agent for selected text, registering a custom
// executable and scanning again. The native service owns the list; the pane
// only draws its latest answer and asks it to change, so after any failed
// change the rows are drawn again from that answer.
//
// Invariant: `agents` is the native list as last loaded; every save reloads it.
import { builtInCommands } from '../editor/commands/commands';
import { h, setText } from './dom';
import type { SettingsCategory } from './settings-panel';
import { pickSelectionAgent, SELECTION_AGENT_KEY, type Agent, type AgentsPort } from './writing-agents';

export const AGENTS_DESCRIPTION = ['Enable a CLI, then type a command like ', '/claude continue this section', ' and press Enter. For edits, select text and press Cmd+K or Ctrl+K.'] as const;
export const AGENTS_HINT =
  'Each request includes the selection and context from this note. Your CLI may send it to its provider. Use only trusted programs. Custom tools and Vemo run with your user permissions.';
export const CUSTOM_HINT = 'Choose an executable that reads the prompt from stdin and prints only Markdown to stdout. Arguments are passed literally. Keep credentials out of these fields.';
export const NO_AGENTS = 'No supported CLIs found. Install Claude Code or Codex, or register your own.';
export const INVALID_COMMAND = 'Use lowercase letters, digits, dashes or underscores. Start with a letter.';
export const COMMAND_IN_USE = 'That command is already in use.';
export const SAVE_FAILED = 'Could not save changes. Check the executable and command.';
export const SCAN_FAILED = 'Could not scan for agents.';

const COMMAND = /^[a-z][a-z0-9_-]{0,19}$/;

/** A Settings section: its category button (hidden until the agents are known) and its panel. */
export interface SettingsSection {
  panel: HTMLElement;
  button: HTMLElement | null;
}

export interface AgentsPaneHost {
  agents: AgentsPort;
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  /** Called with the enabled agents, in list order, after each load. */
  onEnabled(enabled: Agent[]): void;
}

/** A typed command: trimmed, one leading "/" removed. */
export function typedCommand(value: string): string {
  const trimmed = value.trim();
  return trimmed.startsWith('/') ? trimmed.slice(1) : trimmed;
}

/** The arguments of the custom-agent form: one per line, empty lines dropped, others unchanged. */
export function argumentLines(value: string): string[] {
  return value.split('\n').filter((line) => line !== '');
}

export class AgentsPane {
  private agents: Agent[] = [];
  private readonly list = h('div', { class: 'zelvaquip-agents-list' });
  private readonly select = h('select', { class: 'zelvaquip-agents-select' });
  private readonly selectLabel = h('label', { class: 'zelvaquip-option zelvaquip-agents-default' }, 'Default for selected text');
  private readonly status = h('p', { class: 'zelvaquip-agents-status', role: 'status' });
  private readonly form: HTMLFormElement;
  private readonly commandField = h('input', { type: 'text', name: 'command', placeholder: 'writer', required: true, maxlength: 20, autocomplete: 'off', spellcheck: 'false' });
  private readonly argsField = h('textarea', { name: 'args', rows: 2, placeholder: '--print', spellcheck: 'false' });
  private readonly takenTriggers = new Set(builtInCommands().flatMap((c) => (c.slashTrigger ? [c.slashTrigger] : [])));

  constructor(
    private readonly section: SettingsSection,
    private readonly host: AgentsPaneHost,
  ) {
    const add = h('button', { type: 'button', class: 'zelvaquip-button zelvaquip-agents-add', onclick: () => this.toggleForm() }, 'Add custom CLI');
    const scan = h('button', { type: 'button', class: 'zelvaquip-button zelvaquip-agents-scan', onclick: () => void this.load().catch(() => this.say(SCAN_FAILED)) }, 'Scan again');
    this.form = h(
      'form',
      { class: 'zelvaquip-agents-form', hidden: true },
      h('label', null, 'Slash command', this.commandField),
      h('label', null, 'Arguments, one per line', this.argsField),
      h('p', { class: 'zelvaquip-hint' }, CUSTOM_HINT),
      h('button', { type: 'submit', class: 'zelvaquip-button zelvaquip-button-primary' }, 'Choose executable…'),
    );
    this.form.addEventListener('submit', (e) => {
      e.preventDefault();
      void this.submitForm();
    });
    this.select.addEventListener('change', () => {
      try {
        host.storage.setItem(SELECTION_AGENT_KEY, this.select.value);
      } catch {
        // The choice is a convenience; without storage the first agent serves.
      }
    });
    this.selectLabel.append(this.select);
    section.panel.replaceChildren(
      h('p', { class: 'zelvaquip-settings-description' }, AGENTS_DESCRIPTION[0], h('code', null, AGENTS_DESCRIPTION[1]), AGENTS_DESCRIPTION[2]),
      h('p', { class: 'zelvaquip-hint' }, AGENTS_HINT),
      this.list,
      this.selectLabel,
      h('div', { class: 'zelvaquip-option-buttons' }, add, scan),
      this.form,
      this.status,
    );
  }

  /** Asks for the list and draws it; rejects when the native side could not answer. */
  async load(): Promise<void> {
    const agents = await this.host.agents.list();
    this.agents = agents;
    if (this.section.button) this.section.button.hidden = false;
    this.say('');
    this.draw();
  }

  /** The command check: clears the status line and says what is wrong, if anything. */
  validCommand(command: string, ownId?: string): boolean {
    this.say('');
    if (!COMMAND.test(command)) this.say(INVALID_COMMAND);
    else if (this.takenTriggers.has(command) || this.agents.some((a) => a.id !== ownId && a.command === command)) this.say(COMMAND_IN_USE);
    return this.status.textContent === '';
  }

  private say(message: string): void {
    setText(this.status, message);
  }

  /** Runs one change and reloads; on failure the rows go back to the last answer. */
  private async save(change: () => Promise<void>): Promise<boolean> {
    try {
      await change();
      await this.load();
      return true;
    } catch {
      this.draw();
      this.say(SAVE_FAILED);
      return false;
    }
  }

  private draw(): void {
    const rows = this.agents.map((a) => this.row(a));
    this.list.replaceChildren(...(rows.length > 0 ? rows : [h('p', { class: 'zelvaquip-hint zelvaquip-agents-empty' }, NO_AGENTS)]));
    const enabled = this.agents.filter((a) => a.enabled);
    this.select.replaceChildren(...enabled.map((a) => h('option', { value: a.id }, a.name)));
    this.selectLabel.hidden = enabled.length === 0;
    const chosen = pickSelectionAgent(enabled, this.host.storage);
    if (chosen) this.select.value = chosen.id;
    this.host.onEnabled(enabled);
  }

  private row(agent: Agent): HTMLElement {
    const field = h('input', { type: 'text', class: 'zelvaquip-agent-command', maxlength: 20, autocomplete: 'off', spellcheck: 'false', 'aria-label': `${agent.name} slash command` });
    field.value = agent.command;
    const toggle = h('input', { type: 'checkbox', role: 'switch', class: 'zelvaquip-agent-switch', 'aria-label': `Enable ${agent.name}` });
    toggle.checked = agent.enabled;
    const configure = (enabled: boolean) => {
      const command = typedCommand(field.value);
      if (this.validCommand(command, agent.id)) void this.save(() => this.host.agents.configure(agent.id, command, enabled));
      else toggle.checked = agent.enabled;
    };
    toggle.addEventListener('change', () => configure(toggle.checked));
    field.addEventListener('change', () => {
      if (field.value !== agent.command) configure(agent.enabled);
    });
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !e.isComposing) {
        e.preventDefault();
        field.blur();
      }
    });
    const hint = [agent.path, ...(agent.args ?? [])].join(' ');
    const remove = agent.custom ? h('button', { type: 'button', class: 'zelvaquip-button zelvaquip-agent-remove', onclick: () => void this.save(() => this.host.agents.remove(agent.id)) }, 'Remove') : null;
    return h(
      'div',
      { class: 'zelvaquip-agent-row', 'data-agent': agent.id },
      h('div', { class: 'zelvaquip-agent-label' }, h('span', { class: 'zelvaquip-agent-name' }, agent.name), h('span', { class: 'zelvaquip-hint zelvaquip-agent-path' }, hint)),
      h('span', { class: 'zelvaquip-agent-slash' }, '/', field),
      toggle,
      remove,
    );
  }

  private toggleForm(): void {
    this.form.hidden = !this.form.hidden;
    if (!this.form.hidden) this.commandField.focus();
  }

  private async submitForm(): Promise<void> {
    const command = typedCommand(this.commandField.value);
    if (!this.validCommand(command)) return;
    const saved = await this.save(() => this.host.agents.pick(command, argumentLines(this.argsField.value)));
    // A cancelled or refused pick registers nothing and leaves the form open.
    if (saved && this.agents.some((a) => a.command === command)) {
      this.form.reset();
      this.form.hidden = true;
    }
  }
}

/**
 * Fills the agents section; outside the desktop shell it only hides the
 * section's button. One load runs at once; its failure keeps the section hidden.
 */
export function setupAgentsPanel(section: SettingsSection, host: AgentsPaneHost, nativeShell: boolean): AgentsPane | null {
  if (section.button) section.button.hidden = true;
  if (!nativeShell) return null;
  const pane = new AgentsPane(section, host);
  void pane.load().catch(() => undefined);
  return pane;
}

/** Where the pane is mounted: anything that takes Settings categories. */
export interface SettingsRegistry {
  register(category: SettingsCategory): void;
  readonly el: HTMLElement;
}

/** The "agents" category of Settings, holding `panel`; returns the section it makes. */
export function registerAgentsCategory(settings: SettingsRegistry, panel: HTMLElement): SettingsSection {
  settings.register({ id: 'agents', label: 'Agents', build: (pane) => pane.appendChild(panel) });
  return { panel, button: settings.el.querySelector<HTMLElement>('[data-category="agents"]') };
}
