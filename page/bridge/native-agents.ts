// The native agents service as the writing UI reaches it: the "Agents.*"
// calls and the "agent:writing" progress event of the desktop program.
import type { AgentsPort } from '../shell/writing-agents';
import { call, onNativeEvent } from './native';

/** The agents port over the shell's bridge; only call it inside the shell. */
export function nativeAgents(): AgentsPort {
  return {
    list: () => call('Agents.List'),
    configure: async (id, command, enabled) => void (await call('Agents.Configure', id, command, enabled)),
    remove: async (id) => void (await call('Agents.Remove', id)),
    pick: async (command, args) => void (await call('Agents.Pick', command, args)),
    run: (key, agentId, prompt) => call('Agents.Run', key, agentId, prompt),
    stop: async (key) => void (await call('Agents.Stop', key)),
    onProgress: (handler) => onNativeEvent('agent:writing', handler),
  };
}
