// Choosing from the caret's menus: keys that move through an open menu, and
// what choosing an item does to the text. Opening and closing the menus as
// the user types is CaretMenus' work (commands/caret-menus.ts).
//
// Invariant: a choice acts on the trigger typed before the caret ("/query"
// or "[[query") as the text is when it is chosen; when that text is gone,
// the choice does nothing but close the menu.

import { typedTrigger } from './commands/caret-menus';
import type { CommandContext } from './commands/commands';
import { menuKeyAction } from './commands/keys';
import type { EditorKeyEvent } from './commands/keys';
import type { LinkCandidate } from './commands/menu-state';
import { wikiLinkMarkup } from './commands/wiki-link-markup';
import type { EditorCore } from './editor-core';

/** What choosing from a menu reads from, and does to, the editor. */
export interface MenuChoiceHost extends Pick<EditorCore, 'buffer' | 'menus' | 'selection' | 'applyChange' | 'step' | 'focus'> {
  commandContext(): CommandContext;
  /** The notes a wiki link may point to. */
  linkCandidates(): readonly LinkCandidate[];
}

export class MenuChoice {
  constructor(private readonly host: MenuChoiceHost) {}

  /** A key while a menu is open; true when the menu took it. */
  handleKey(e: EditorKeyEvent): boolean {
    const menus = this.host.menus;
    const wiki = menus.wiki.state.open;
    const menu = wiki ? menus.wiki : menus.slash;
    const action = menuKeyAction(e);
    if (!action) return false;
    if (action === 'next') menu.move(1);
    else if (action === 'previous') menu.move(-1);
    else if (action === 'close') menu.close();
    else if (wiki) this.chooseWiki(menu.state.selectedIndex);
    else this.chooseSlash(menu.state.selectedIndex);
    return true;
  }

  /** Chooses a slash-menu item: the typed "/query" is removed and the command runs. */
  chooseSlash(index: number): void {
    const host = this.host;
    const menu = host.menus.slash.state;
    const item = menu.open ? menu.items[index] : undefined;
    if (!item) return;
    host.step(() => {
      host.menus.slash.close();
      if (item.id.startsWith('agent.')) {
        item.execute(host.commandContext());
      } else {
        const typed = typedTrigger(menu, '/', host.selection(), host.buffer.getLines());
        if (!typed) return;
        host.applyChange(typed.from, typed.to, '', typed.from);
        item.execute(host.commandContext());
      }
      host.focus();
    });
  }

  /** Chooses a wiki-menu item: "[[query" (and a "]]" right after the caret) becomes "[[title]]". */
  chooseWiki(index: number): void {
    const host = this.host;
    const menu = host.menus.wiki.state;
    const item = menu.open ? menu.items[index] : undefined;
    if (!item) return;
    host.step(() => {
      host.menus.wiki.close();
      const typed = typedTrigger(menu, '[[', host.selection(), host.buffer.getLines());
      if (!typed) return;
      const line = host.buffer.getLine(typed.to.line);
      const to = line.startsWith(']]', typed.to.col) ? { line: typed.to.line, col: typed.to.col + 2 } : typed.to;
      host.applyChange(typed.from, to, wikiLinkMarkup(item, host.linkCandidates()));
      host.focus();
    });
  }
}
