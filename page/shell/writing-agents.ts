// The registered writing agents as the page sees them: the native agents
// service behind one small port (the bridge in the app, a fake in tests),
// which agent edits a selection by default, and each agent's colour.
import type { Agent, AgentProgress } from '../bridge/records';
import { SELECTION_AGENT_KEY } from './storage-keys';

export type { Agent } from '../bridge/records';

/** The native agents service ("Agents.*" and the "agent:writing" event). */
export interface AgentsPort {
  list(): Promise<Agent[]>;
  configure(id: string, command: string, enabled: boolean): Promise<void>;
  remove(id: string): Promise<void>;
  /** Lets the user choose an executable; registers it, switched off, under `command`. */
  pick(command: string, args: string[]): Promise<void>;
  /** Runs `agentId` on `prompt` under the job key `key`; resolves with its final text. */
  run(key: string, agentId: string, prompt: string): Promise<string>;
  stop(key: string): Promise<void>;
  /** Subscribes to the text-so-far of every run. */
  onProgress(handler: (progress: AgentProgress) => void): () => void;
}

export { SELECTION_AGENT_KEY };

/** The agent for selected text: the one last chosen while it is enabled, else the first enabled one. */
export function pickSelectionAgent(enabled: readonly Agent[], storage: Pick<Storage, 'getItem'>): Agent | null {
  let chosen: string | null = null;
  try {
    chosen = storage.getItem(SELECTION_AGENT_KEY);
  } catch {
    chosen = null;
  }
  return enabled.find((a) => a.id === chosen) ?? enabled[0] ?? null;
}

/** The accent of an agent's drafts. */
export function writerColor(agentId: string): string {
  if (agentId === 'codex') return '#377ac3';
  if (agentId === 'claude') return '#c46739';
  return '#248379';
}

/** A job key: a version 4 UUID from the platform's cryptographic generator. */
export function newJobKey(random: (bytes: Uint8Array) => Uint8Array = (b) => crypto.getRandomValues(b)): string {
  const b = random(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
