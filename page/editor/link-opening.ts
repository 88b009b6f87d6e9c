// Following what the note points to: a tag, a wiki link or a web link that
// a press or tap landed on, or the link under the caret. Where each goes is
// the page's business, reached through the callbacks the editor was given.

import { linkAddress, linkTokenAt } from './commands/links';
import type { EditorCore } from './editor-core';
import type { PressTarget } from './view/view-port';
import { openInNewContext } from './view/open-link';

/** Where links go; read when a link is followed. */
export interface LinkTargets {
  /** Called with the tag in lower case, without "#". */
  onClickTag?: (tag: string) => void;
  onOpenWikiLink?: (target: string) => void;
  /** Opens an address in a new browsing context; a new window of the page by default. */
  openUrl?: (address: string) => void;
}

export type LinkOpeningHost = Pick<EditorCore, 'buffer' | 'lineModel' | 'selection'>;

export class LinkOpening {
  constructor(
    private readonly host: LinkOpeningHost,
    private readonly targets: LinkTargets,
  ) {}

  /** Opens a tag, wiki link or link that a press or tap landed on; false for anything else. */
  activate(target: PressTarget): boolean {
    switch (target.kind) {
      case 'tag':
        this.targets.onClickTag?.(target.tag);
        return true;
      case 'wikilink':
        this.targets.onOpenWikiLink?.(target.target);
        return true;
      case 'link':
        this.openAddress(target.href);
        return true;
      default:
        return false;
    }
  }

  /** Opens the link or wiki link under the caret; false when there is none. */
  openAtCaret(): boolean {
    const head = this.host.buffer.clampPosition(this.host.selection().head);
    const token = linkTokenAt(this.host.lineModel.getLine(head.line).tokens, head.col);
    if (!token) return false;
    if (token.type === 'link') this.openAddress(token.url);
    else this.targets.onOpenWikiLink?.(token.target);
    return true;
  }

  private openAddress(href: string): void {
    const address = linkAddress(href);
    if (this.targets.openUrl) this.targets.openUrl(address);
    else openInNewContext(address);
  }
}
