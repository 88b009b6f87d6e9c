// Starting a writing agent from the note: the user types "/command
// instruction" at the start of a line or after white space (or chooses the
// command from the slash menu) and presses Enter. The "/" is remembered as
// a text offset while it is typed, moved along by later changes, and
// forgotten by anything that is not typing on towards that Enter.
//
// Invariant: a remembered "/" is a text offset of the note as it is now, or
// -1; it is remembered only while agent commands are registered.

import type { TextOperation } from '../../sync/operation';
import { transformOffset } from '../../sync/operation';
import type { LineModel } from '../model/line-model';
import type { Position, Selection } from '../model/position';
import { isCollapsed } from '../model/position';
import type { TextBuffer } from '../model/text-buffer';
import { isWhiteSpaceCode } from '../model/white-space';
import { typedTrigger } from './caret-menus';
import { agentCommand, agentCommandId } from './commands';
import type { CommandRegistry, EditorCommand, WritingAgent } from './commands';
import type { MenuState } from './menu-state';

/** Called by an agent command on Enter: command name, instruction, offset of its "/". */
export type SendWriting = (command: string, instruction: string, offset: number) => void;

/** What starting an agent reads from, and does to, the editor. */
export interface AgentInvocationHost {
  readonly buffer: TextBuffer;
  readonly lineModel: LineModel;
  readonly commands: CommandRegistry;
  currentSelection(): Selection;
  slashMenu(): MenuState<EditorCommand>;
  /** The editor's single change path, caret after the text. */
  applyChange(from: Position, to: Position, text: string): void;
}

const AGENT_INVOCATION = /^\/([a-z][\w-]{0,19})\s+(.+)$/;

export class AgentInvocation {
  private typedSlash = -1;
  private send: SendWriting | null = null;
  private removeCommands: (() => void) | null = null;

  constructor(private readonly host: AgentInvocationHost) {}

  /** True while agent commands are registered. */
  get enabled(): boolean {
    return this.send !== null;
  }

  /** Replaces the agent commands by one per agent; `send` starts a run. */
  setAgents(agents: readonly WritingAgent[], send: SendWriting): void {
    this.removeCommands?.();
    this.removeCommands = null;
    this.typedSlash = -1;
    this.send = agents.length > 0 ? send : null;
    if (agents.length > 0) {
      this.removeCommands = this.host.commands.registerMany(agents.map((a) => agentCommand(a, (c) => this.typeCommand(c))));
    }
  }

  forget(): void {
    this.typedSlash = -1;
  }

  /**
   * Follows a local change given as `op`, which deletes `start` … `end`: a
   * "/" inside the deleted span is forgotten, any other moves along.
   */
  follow(op: TextOperation, start: number, end: number): void {
    const slash = this.typedSlash;
    if (slash >= 0) this.typedSlash = start <= slash && slash < end ? -1 : transformOffset(slash, op);
  }

  /** Remembers the first "/" of `text`, just inserted at `at`, that stands at a line's start or after white space. */
  rememberTyped(at: Position, text: string): void {
    const buffer = this.host.buffer;
    for (let i = text.indexOf('/'); i >= 0; i = text.indexOf('/', i + 1)) {
      let standsFree: boolean;
      if (i > 0) standsFree = text[i - 1] === '\n' || isWhiteSpaceCode(text.charCodeAt(i - 1));
      else standsFree = at.col === 0 || isWhiteSpaceCode(buffer.getLine(at.line).charCodeAt(at.col - 1));
      if (standsFree) {
        this.typedSlash = buffer.positionToOffset(at) + i;
        return;
      }
    }
  }

  /**
   * On Enter: when the caret ends "/command instruction" typed after the
   * remembered "/", that text becomes a line break and the run starts.
   * Declines (false) otherwise; the "/" is forgotten either way.
   */
  dispatch(): boolean {
    const slash = this.typedSlash;
    this.typedSlash = -1;
    const { buffer, lineModel, commands } = this.host;
    const selection = this.host.currentSelection();
    const send = this.send;
    if (!send || slash < 0 || !isCollapsed(selection)) return false;
    const head = selection.head;
    const at = buffer.offsetToPosition(slash);
    if (at.line !== head.line || at.col > head.col) return false;
    if (lineModel.getLine(head.line).kind.startsWith('code')) return false;
    const line = buffer.getLine(head.line);
    if (line[at.col] !== '/' || (at.col > 0 && !isWhiteSpaceCode(line.charCodeAt(at.col - 1)))) return false;
    const m = AGENT_INVOCATION.exec(line.slice(at.col, head.col));
    if (!m || m[2].trim() === '' || !commands.get(agentCommandId(m[1]))) return false;
    this.host.applyChange(at, head, '\n');
    send(m[1], m[2].trim(), slash);
    return true;
  }

  /** An agent command chosen from the slash menu: "/query" becomes "/command " and its "/" is remembered. */
  private typeCommand(command: string): void {
    const { buffer } = this.host;
    const typed = typedTrigger(this.host.slashMenu(), '/', this.host.currentSelection(), buffer.getLines());
    if (!typed) return;
    this.host.applyChange(typed.from, typed.to, `/${command} `);
    this.typedSlash = buffer.positionToOffset(typed.from);
  }
}
