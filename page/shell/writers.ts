// The writings of agents in the open note, from request to result: each one
// a run of the native service under a fresh job key, a live draft in the
// editor at its target, and a button in the writers bar. The editor decides
// where a draft may be and takes it away when an edit touches its target or
// another note is loaded; this side then stops the run and drops its result,
// so text is only ever written where its draft still stands.
//
// Invariants: a key is in `running` exactly while its run is wanted; a
// result or progress for a key not in `running` is dropped; the bar shows
// `running` in start order.
import type { SendWriting } from '../editor/commands/agent-invocation';
import type { WritingAgent } from '../editor/commands/commands';
import type { DraftCancelReason, DraftRequest } from '../editor/model/writing-drafts';
import { h } from './dom';
import type { ToastAction } from './toast';
import { newJobKey, pickSelectionAgent, writerColor, type Agent, type AgentsPort } from './writing-agents';
import { buildWritingPrompt, lineOfOffset, resultText, withoutCarriageReturns, type PromptSource, type WritingMode } from './writing-prompt';

/** What the writings read from, and do to, the editor (the Markdown editor has these members). */
export interface WritingEditor extends PromptSource {
  writingSelection(): { from: number; to: number } | null;
  setWritingCommands(agents: readonly WritingAgent[], send: SendWriting): void;
  beginWriting(key: string, draft: DraftRequest): boolean;
  writingProgress(key: string, text: string): void;
  endWriting(key: string, text?: string, atEnd?: boolean): void;
  focus(): void;
}

export interface WritersHost {
  agents: AgentsPort;
  editor(): WritingEditor;
  toast(message: string, action?: ToastAction, durationMs?: number): void;
  writeClipboard(text: string): Promise<void>;
  storage: Pick<Storage, 'getItem'>;
  newKey?: () => string;
}

/** An entry of the command palette; the palette may show the optional parts. */
export interface PaletteEntry {
  id: string;
  title: string;
  run(): void;
  icon?: string;
  meta?: string;
  keywords?: string;
}

export const BUSY_HERE = 'An agent is already writing here.';
export const FAILED_TOAST_MS = 7_000;
export const failedMessage = (name: string) => `${name} could not finish. Check the CLI and sign-in.`;
export const conflictMessage = (name: string) => `${name} stopped because the target changed.`;
export const closedMessage = (name: string) => `${name} stopped when the note closed.`;
export const unappliedMessage = (name: string) => `${name} stopped before finishing, so the selection was left as it was.`;

/** The selection actions of the palette: title, instruction, mode. */
export const SELECTION_ACTIONS: readonly { id: string; title: string; instruction: string; mode: WritingMode }[] = [
  { id: 'writing.fix-grammar', title: 'Fix grammar', instruction: 'Fix grammar, spelling and punctuation with minimal edits.', mode: 'replace' },
  { id: 'writing.rewrite', title: 'Rewrite selection', instruction: 'Improve clarity and flow. Preserve meaning.', mode: 'replace' },
  { id: 'writing.review', title: 'Review selection', instruction: 'Review for clarity, gaps and errors.', mode: 'review' },
];

interface Writing {
  label: string;
  agent: Agent;
  /** The text written so far, as the last progress event showed it. */
  partial: string;
  cancel(reason?: DraftCancelReason): void;
}

export class Writers {
  /** The writers bar, first in the status bar. */
  readonly bar = h('div', { class: 'zelvaquip-writers' });
  private enabled: Agent[] = [];
  private readonly running = new Map<string, Writing>();
  private unsubscribe: (() => void) | null = null;

  constructor(private readonly host: WritersHost) {}

  /** The enabled agents changed: they become the slash commands; switched-off agents stop writing. */
  setEnabled(list: Agent[]): void {
    this.enabled = list;
    this.unsubscribe ??= this.host.agents.onProgress(({ id, text }) => {
      const writing = this.running.get(id);
      if (!writing) return;
      writing.partial = text;
      this.host.editor().writingProgress(id, text);
    });
    for (const writing of [...this.running.values()]) if (!list.some((a) => a.id === writing.agent.id)) writing.cancel('stop');
    this.host.editor().setWritingCommands(list, (command, instruction, offset) => {
      const agent = this.enabled.find((a) => a.command === command);
      if (agent) void this.start(agent, { from: offset, to: offset }, 'insert', instruction);
    });
  }

  get enabledAgents(): readonly Agent[] {
    return this.enabled;
  }

  /** Labels of the running writings, in start order. */
  get labels(): string[] {
    return [...this.running.values()].map((w) => w.label);
  }

  /** One request from start to end; resolves when its result was written, dropped or failed. */
  async start(agent: Agent, range: { from: number; to: number }, mode: WritingMode, instruction: string): Promise<void> {
    const { host } = this;
    const editor = host.editor();
    const key = (host.newKey ?? newJobKey)();
    const prompt = buildWritingPrompt(editor, range, mode, instruction);
    const writing: Writing = {
      label: `${agent.name} on line ${lineOfOffset(editor.getText(), range.from) + 1}`,
      agent,
      partial: '',
      cancel: (reason = 'stop') => this.cancel(key, writing, mode, reason),
    };
    if (!editor.beginWriting(key, { from: range.from, to: range.to, label: agent.name, color: writerColor(agent.id), cancel: writing.cancel })) {
      host.toast(BUSY_HERE);
      return;
    }
    this.running.set(key, writing);
    this.drawBar();
    try {
      const text = await host.agents.run(key, agent.id, prompt);
      if (this.running.delete(key)) {
        const written = resultText(text, mode);
        host.editor().endWriting(key, written === '' ? undefined : written, mode === 'review');
      }
    } catch {
      if (this.running.delete(key)) {
        host.editor().endWriting(key);
        host.toast(failedMessage(agent.name), { label: 'Copy instruction', run: () => void host.writeClipboard(instruction).catch(() => undefined) }, FAILED_TOAST_MS);
      }
    }
    this.drawBar();
  }

  /**
   * Stops a writing. Stopped by the user, what it wrote so far goes into the
   * note, except over a selection, which half a replacement would destroy.
   * Text that cannot go into the note (target changed, note closed) stays
   * available from the toast.
   */
  private cancel(key: string, writing: Writing, mode: WritingMode, reason: DraftCancelReason): void {
    if (!this.running.delete(key)) return;
    const { host } = this;
    const name = writing.agent.name;
    const partial = withoutCarriageReturns(writing.partial);
    const kept = reason === 'stop' && mode !== 'replace' ? resultText(partial, mode) : '';
    // With "conflict" and "closed" the editor has already taken the draft.
    if (reason === 'stop') host.editor().endWriting(key, kept === '' ? undefined : kept, mode === 'review');
    this.drawBar();
    host.agents.stop(key).catch(() => undefined);
    const copy: ToastAction | undefined = partial.trim() === '' ? undefined : { label: 'Copy draft', run: () => void host.writeClipboard(partial).catch(() => undefined) };
    const duration = copy ? FAILED_TOAST_MS : undefined;
    if (reason === 'conflict') host.toast(conflictMessage(name), copy, duration);
    else if (reason === 'closed') host.toast(closedMessage(name), copy, duration);
    else if (mode === 'replace' && copy) host.toast(unappliedMessage(name), copy, duration);
  }

  private drawBar(): void {
    const buttons = [...this.running.values()].map((writing) => {
      const button = h('button', { type: 'button', class: 'zelvaquip-btn' }, `${writing.label} · Stop`);
      // The editor keeps the focus: the press must not take it.
      button.addEventListener('pointerdown', (e) => e.preventDefault());
      button.addEventListener('mousedown', (e) => e.preventDefault());
      button.addEventListener('click', () => writing.cancel('stop'));
      return button;
    });
    this.bar.replaceChildren(...buttons);
  }

  /**
   * The palette's writing actions for the editor as it is now: the
   * selection actions of the selection agent, then one Stop per writing.
   */
  paletteEntries(askDialog: (agent: Agent) => void): PaletteEntry[] {
    const entries: PaletteEntry[] = [];
    const agent = pickSelectionAgent(this.enabled, this.host.storage);
    if (agent && this.host.editor().writingSelection()) {
      for (const action of SELECTION_ACTIONS) {
        entries.push({
          id: action.id,
          title: action.title,
          icon: 'agent',
          meta: `/${agent.command}`,
          keywords: `agent ${agent.name}`,
          run: () => {
            const selection = this.host.editor().writingSelection();
            if (selection) void this.start(agent, selection, action.mode, action.instruction);
          },
        });
      }
      entries.push({ id: 'writing.ask', title: 'Ask an agent…', icon: 'agent', keywords: 'custom prompt selection', run: () => askDialog(agent) });
    }
    for (const [key, writing] of this.running) {
      entries.push({ id: `writing.stop.${key}`, title: `Stop ${writing.label}`, icon: 'agent', run: () => writing.cancel('stop') });
    }
    return entries;
  }
}
