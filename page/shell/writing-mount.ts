// Writing with agents in the running shell: the Agents pane in Settings, the
// writers bar at the start of the status bar, the agent slash commands and
// the palette's writing actions. All of it exists only inside the desktop
// shell; in a plain browser nothing is registered.
import './writing.css';
import { registerAgentsCategory, setupAgentsPanel, type SettingsRegistry } from './agents-pane';
import { openAskDialog } from './ask-dialog';
import { h } from './dom';
import type { ToastAction } from './toast';
import { Writers, type PaletteEntry, type WritingEditor } from './writers';
import type { AgentsPort } from './writing-agents';

export type { PaletteEntry } from './writers';

export interface WritingMount {
  nativeShell: boolean;
  settings: SettingsRegistry;
  /** The page's editor; an editor without the writing members gets no agents. */
  editor(): unknown;
  statusBar: HTMLElement;
  /** Where dialogs go. */
  shell: HTMLElement;
  toast(message: string, action?: ToastAction, durationMs?: number): void;
  writeClipboard(text: string): Promise<void>;
  storage: Pick<Storage, 'getItem' | 'setItem'>;
}

const WRITING_MEMBERS = ['getText', 'getHeadings', 'writingSelection', 'setWritingCommands', 'beginWriting', 'writingProgress', 'endWriting', 'focus'] as const;

/** True when `editor` has every member the writings use. */
export function isWritingEditor(editor: unknown): editor is WritingEditor {
  return typeof editor === 'object' && editor !== null && WRITING_MEMBERS.every((m) => typeof (editor as Record<string, unknown>)[m] === 'function');
}

/**
 * Sets up writing with agents over `agents` (asked for only inside the
 * shell); returns the palette's writing actions, evaluated each time it opens.
 */
export function setupWriting(mount: WritingMount, agentsPort: () => AgentsPort): () => PaletteEntry[] {
  const first = mount.editor();
  if (!mount.nativeShell || !isWritingEditor(first)) return () => [];
  const editor = (): WritingEditor => {
    const current = mount.editor();
    return isWritingEditor(current) ? current : first;
  };
  const agents = agentsPort();
  const writers = new Writers({ agents, editor, toast: mount.toast, writeClipboard: mount.writeClipboard, storage: mount.storage });
  mount.statusBar.prepend(writers.bar);
  const section = registerAgentsCategory(mount.settings, h('div', { class: 'zelvaquip-agents-pane' }));
  setupAgentsPanel(section, { agents, storage: mount.storage, onEnabled: (list) => writers.setEnabled(list) }, true);
  const ask = (preset: Parameters<typeof openAskDialog>[0]['preset']) =>
    openAskDialog({
      shell: mount.shell,
      agents: writers.enabledAgents,
      preset,
      focusEditor: () => editor().focus(),
      submit: (agent, instruction) => {
        const selection = editor().writingSelection();
        if (selection) void writers.start(agent, selection, 'replace', instruction);
      },
    });
  return () => writers.paletteEntries(ask);
}
