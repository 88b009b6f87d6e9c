// The editor's commands: the block commands of the slash menu, the
// formatting commands whose keys the editor handles itself, and the agent
// commands that the writing UI adds while agents are switched on.

import { tableTemplate } from '../model/line-model';

/** The operations a command may use; the editor builds one per execution. */
export interface CommandContext {
  /**
   * Inserts `text` at the caret (a selection is not replaced). The caret
   * goes to (caret line, caret column + `column`) when `lineOffset` is 0,
   * else to (caret line + `lineOffset`, `column`). `column` defaults to the
   * text's length. With `select`, that many code units from there are
   * selected instead (a placeholder that typing replaces).
   */
  insertBlockText(text: string, lineOffset?: number, column?: number, select?: number): void;
  toggleWrap(marker: string): void;
  insertLink(): void;
  toggleTask(): void;
  pickImage(): void;
}

export interface EditorCommand {
  id: string;
  title: string;
  description?: string;
  /** Only commands with a trigger appear in the slash menu. */
  slashTrigger?: string;
  keywords?: readonly string[];
  /** Shown as the command's icon text in the menu. */
  hint?: string;
  execute(context: CommandContext): void;
}

const FENCE = '```';

/** The block and formatting commands, in the order the slash menu lists them. */
export function builtInCommands(): EditorCommand[] {
  const block = (
    id: string,
    title: string,
    description: string,
    slashTrigger: string,
    keywords: string[],
    hint: string,
    execute: (c: CommandContext) => void,
  ): EditorCommand => ({ id, title, description, slashTrigger, keywords, hint, execute });
  const format = (id: string, title: string, hint: string | undefined, execute: (c: CommandContext) => void): EditorCommand =>
    hint === undefined ? { id, title, execute } : { id, title, hint, execute };
  return [
    block('block.heading1', 'Heading 1', 'Big section title', 'h1', ['title', 'heading', 'header', '#'], '#', (c) =>
      c.insertBlockText('# '),
    ),
    block('block.heading2', 'Heading 2', 'Medium section heading', 'h2', ['subtitle', 'heading', 'header', '##'], '##', (c) =>
      c.insertBlockText('## '),
    ),
    block('block.heading3', 'Heading 3', 'Small section heading', 'h3', ['heading', 'header', '###'], '###', (c) =>
      c.insertBlockText('### '),
    ),
    block('block.todo', 'Checklist', 'Interactive to-do checkbox', 'todo', ['task', 'checkbox', 'check', 'list'], '- [ ]', (c) =>
      c.insertBlockText('- [ ] '),
    ),
    block('block.table', 'Table', 'Cozy 3×2 Markdown table', 'table', ['grid', 'columns', 'rows', 'sheet'], '| |', (c) =>
      c.insertBlockText(tableTemplate(3, 2), 0, 2, 'Column 1'.length),
    ),
    block('block.bullet', 'Bullet List', 'Simple unordered list', 'bullet', ['ul', 'list', 'unordered', '-'], '-', (c) =>
      c.insertBlockText('- '),
    ),
    block('block.number', 'Numbered List', 'Ordered list starting at 1', 'number', ['ol', 'ordered', 'list', '1.'], '1.', (c) =>
      c.insertBlockText('1. '),
    ),
    block('block.quote', 'Quote', 'Call out a thought or citation', 'quote', ['blockquote', 'callout', '>'], '>', (c) =>
      c.insertBlockText('> '),
    ),
    block('block.code', 'Code Block', 'Fenced monospace snippet', 'code', ['snippet', 'fence', 'pre', FENCE], FENCE, (c) =>
      c.insertBlockText(`${FENCE}\n\n${FENCE}`, 1, 0),
    ),
    block(
      'block.image',
      'Image',
      'Insert local image (or paste/drop)',
      'image',
      ['img', 'photo', 'picture', 'screenshot', 'png', 'jpg'],
      'img',
      (c) => c.pickImage(),
    ),
    block('block.divider', 'Divider', 'Clean horizontal separator', 'divider', ['hr', 'line', 'rule', 'separator', '---'], '---', (c) =>
      c.insertBlockText('---\n', 1, 0),
    ),
    format('format.bold', 'Bold', 'Ctrl+B', (c) => c.toggleWrap('**')),
    format('format.italic', 'Italic', 'Ctrl+I', (c) => c.toggleWrap('*')),
    format('format.code', 'Inline Code', 'Ctrl+E', (c) => c.toggleWrap('`')),
    format('format.strike', 'Strikethrough', 'Ctrl+Shift+X', (c) => c.toggleWrap('~~')),
    format('format.highlight', 'Highlight', 'Ctrl+Shift+H', (c) => c.toggleWrap('==')),
    format('format.link', 'Link', undefined, (c) => c.insertLink()),
  ];
}

/** Commands by id, in registration order (a replaced command keeps its place). */
export class CommandRegistry {
  private readonly commands = new Map<string, EditorCommand>();

  /**
   * Stores the command under its id, replacing one with the same id. The
   * returned function removes it again, but only while this very command is
   * the one stored.
   */
  register(command: EditorCommand): () => void {
    this.commands.set(command.id, command);
    return () => {
      if (this.commands.get(command.id) === command) this.commands.delete(command.id);
    };
  }

  /** Registers each; the returned function removes them all. */
  registerMany(commands: readonly EditorCommand[]): () => void {
    const removers = commands.map((c) => this.register(c));
    return () => {
      for (const remove of removers) remove();
    };
  }

  get(id: string): EditorCommand | undefined {
    return this.commands.get(id);
  }

  list(): EditorCommand[] {
    return [...this.commands.values()];
  }

  /** Runs the command; false for an unknown id. */
  execute(id: string, context: CommandContext): boolean {
    const command = this.commands.get(id);
    if (!command) return false;
    command.execute(context);
    return true;
  }

  /**
   * The commands with a slash trigger that match `query`, best first:
   * trigger equal 100, trigger prefix 80, title prefix 70, keyword prefix
   * 60, contained anywhere 40; ties keep registration order. An empty query
   * lists them all in registration order.
   */
  searchSlash(query: string): EditorCommand[] {
    const q = query.trim().toLowerCase();
    const candidates = this.list().filter((c) => c.slashTrigger !== undefined);
    if (q === '') return candidates;
    const scored: { command: EditorCommand; score: number; index: number }[] = [];
    candidates.forEach((command, index) => {
      const score = slashScore(command, q);
      if (score > 0) scored.push({ command, score, index });
    });
    scored.sort((a, b) => b.score - a.score || a.index - b.index);
    return scored.map((s) => s.command);
  }
}

function slashScore(command: EditorCommand, q: string): number {
  const trigger = (command.slashTrigger ?? '').toLowerCase();
  const title = command.title.toLowerCase();
  const keywords = (command.keywords ?? []).map((k) => k.toLowerCase());
  if (trigger === q) return 100;
  if (trigger.startsWith(q)) return 80;
  if (title.startsWith(q)) return 70;
  if (keywords.some((k) => k.startsWith(q))) return 60;
  if (trigger.includes(q) || title.includes(q) || keywords.some((k) => k.includes(q))) return 40;
  return 0;
}

/** An agent the writing UI offers as a slash command. */
export interface WritingAgent {
  name: string;
  command: string;
}

/** The id under which an agent's command is registered. */
export function agentCommandId(command: string): string {
  return `agent.${command}`;
}

/**
 * The slash command of one agent; `run` is what executing it does (the
 * editor replaces the typed "/query" by "/command " and remembers where).
 */
export function agentCommand(agent: WritingAgent, run: (command: string) => void): EditorCommand {
  return {
    id: agentCommandId(agent.command),
    title: agent.name,
    slashTrigger: agent.command,
    description: `/${agent.command}  ·  Type an instruction and press Enter`,
    hint: '✦',
    execute: () => run(agent.command),
  };
}
