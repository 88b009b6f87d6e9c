// "Ask an agent…": a free instruction for the selected text, with the agent
// to ask. The selection is read again on submitting, since the user may have
// changed it while the dialog was open.
import { h } from './dom';
import type { Agent } from './writing-agents';

export interface AskDialogHost {
  /** Where the dialog goes (the page's shell element). */
  shell: HTMLElement;
  agents: readonly Agent[];
  preset: Agent;
  /** Starts the rewrite; called after the dialog closed. */
  submit(agent: Agent, instruction: string): void;
  /** Gives the focus back to the editor. */
  focusEditor(): void;
}

/** Opens the dialog; returns the function that closes it. */
export function openAskDialog(host: AskDialogHost): () => void {
  const field = h('input', { type: 'text', required: true, 'aria-label': 'Instruction', placeholder: 'How should I edit this selection?', autocomplete: 'off' });
  const select = h('select', { 'aria-label': 'Agent' }, ...host.agents.map((a) => h('option', { value: a.id }, a.name)));
  select.value = host.preset.id;
  const form = h('form', { class: 'zelvaquip-ask-form' }, field, select, h('button', { type: 'submit', class: 'zelvaquip-button zelvaquip-button-primary' }, 'Rewrite selection'));
  const dialog = h('div', { class: 'zelvaquip-quick-dialog zelvaquip-ask', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Ask an agent' }, form);
  let open = true;
  const close = () => {
    if (!open) return;
    open = false;
    dialog.remove();
    host.focusEditor();
  };
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    const instruction = field.value.trim();
    if (instruction === '') return;
    const agent = host.agents.find((a) => a.id === select.value) ?? host.preset;
    close();
    host.submit(agent, instruction);
  });
  dialog.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !e.isComposing) {
      e.preventDefault();
      e.stopPropagation();
      close();
    }
  });
  dialog.addEventListener('pointerdown', (e) => {
    if (e.target === dialog) close();
  });
  host.shell.appendChild(dialog);
  field.focus();
  return close;
}
