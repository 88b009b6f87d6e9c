// Rendering a note into the preview: Markdown to HTML through the renderer,
// parsed into an inert document (nothing in it loads or runs), made safe and
// then moved into the page.
//
// The note is rendered piece by piece (see preview-segments.ts) and the nodes
// of a piece are kept while its text stays the same, so typing re-parses and
// redraws one piece instead of the whole note.

import type { AssetStorage } from '../../store/asset-storage';
import { createMarkdown, markTokens, type Markdown } from './markdown';
import { previewSegments, type Segment } from './preview-segments';

const WEB_OR_MAIL = /^(https?:\/\/|mailto:)/i;
const ASSET_SOURCE = /^assets\/[^/]+$/;
const KEPT_SOURCE = /^(https?:\/\/|blob:|data:image\/)/i;

/** A rendered piece: its top-level nodes and their marked lines relative to the piece. */
interface Piece {
  text: string;
  nodes: Node[];
  /** Elements with "data-source-line" and their line within the piece. */
  lines: Array<[Element, number]>;
  firstLine: number;
  /** Taken out of the preview for good: late image addresses are not applied. */
  dropped?: boolean;
}

let sharedMarkdown: Markdown | null = null;
function markdown(): Markdown {
  return (sharedMarkdown ??= createMarkdown());
}

/** Replaces the container's children by the rendered note. */
export function renderPreview(container: Element, text: string, assets: AssetStorage | null): void {
  new PreviewRenderer(container).render(text, assets);
}

/** Says when a slice of rendering has used its time. */
export type Deadline = () => boolean;

/**
 * Keeps a container showing a note, piece by piece. Invariants: the
 * container holds exactly the nodes of `pieces`, in order; `rendered` holds
 * every piece that exists (shown or made ahead), keyed by its text; the
 * container changes only once every piece of the wanted text exists.
 */
export class PreviewRenderer {
  private pieces: Piece[] = [];
  private rendered = new Map<string, Piece[]>();
  private assets: AssetStorage | null = null;
  private readonly parser = new DOMParser();
  private wanted: { text: string; segments: Segment[] } | null = null;

  constructor(private readonly container: Element) {}

  /** Brings the container up to `text` at once. */
  render(text: string, assets: AssetStorage | null): void {
    this.renderWithin(text, assets, () => false);
  }

  /**
   * Renders the pieces of `text` that do not exist yet until `deadline`
   * says stop (at least one per call); true once the container shows `text`.
   * Called again with the same text it goes on where it stopped; with
   * another text the pieces made so far are reused where they still fit.
   */
  renderWithin(text: string, assets: AssetStorage | null, deadline: Deadline): boolean {
    if (assets !== this.assets) {
      // Resolved image addresses belong to the store that made them.
      this.assets = assets;
      this.clear();
    }
    if (this.wanted?.text !== text) this.wanted = { text, segments: previewSegments(text) };
    const { segments } = this.wanted;
    const needed = new Map<string, number>();
    let made = 0;
    for (const segment of segments) {
      const count = (needed.get(segment.text) ?? 0) + 1;
      needed.set(segment.text, count);
      const existing = this.rendered.get(segment.text);
      if (existing && existing.length >= count) continue;
      if (made > 0 && deadline()) return false;
      const piece = this.renderPiece(segment.text);
      made++;
      if (existing) existing.push(piece);
      else this.rendered.set(segment.text, [piece]);
    }
    this.show(segments);
    return true;
  }

  /** The element of every marked block by its note line, in note order. */
  lineElements(): Map<number, Element> {
    const map = new Map<number, Element>();
    for (const piece of this.pieces) for (const [element, line] of piece.lines) if (!map.has(line + piece.firstLine)) map.set(line + piece.firstLine, element);
    return map;
  }

  /** Forgets everything shown; the next render starts afresh. */
  clear(): void {
    for (const pieces of this.rendered.values()) for (const piece of pieces) piece.dropped = true;
    this.pieces = [];
    this.rendered.clear();
    this.wanted = null;
    this.container.replaceChildren();
  }

  private show(segments: Segment[]): void {
    const unused = this.rendered;
    const next: Piece[] = [];
    for (const segment of segments) {
      const piece = unused.get(segment.text)!.shift()!;
      if (piece.firstLine !== segment.firstLine) {
        piece.firstLine = segment.firstLine;
        for (const [element, line] of piece.lines) {
          element.setAttribute('data-source-line', String(line + segment.firstLine));
        }
      }
      next.push(piece);
    }
    for (const left of unused.values()) {
      for (const piece of left) {
        piece.dropped = true;
        for (const node of piece.nodes) node.parentNode?.removeChild(node);
      }
    }
    this.place(next);
    this.pieces = next;
    this.rendered = new Map();
    for (const piece of next) {
      const same = this.rendered.get(piece.text);
      if (same) same.push(piece);
      else this.rendered.set(piece.text, [piece]);
    }
  }

  /** Puts the pieces' nodes in order, moving only those that are out of place. */
  private place(pieces: Piece[]): void {
    let cursor: Node | null = this.container.firstChild;
    for (const piece of pieces) {
      for (const node of piece.nodes) {
        if (node === cursor) {
          cursor = cursor.nextSibling;
        } else {
          this.container.insertBefore(node, cursor);
        }
      }
    }
    while (cursor) {
      const next: Node | null = cursor.nextSibling;
      this.container.removeChild(cursor);
      cursor = next;
    }
  }

  private renderPiece(text: string): Piece {
    const md = markdown();
    const tokens = md.parse(text, {});
    markTokens(tokens, 0);
    const inert = this.parser.parseFromString(md.renderer.render(tokens, md.options, {}), 'text/html');
    makeSafe(inert.body, this.assets);
    const lines: Array<[Element, number]> = [];
    for (const element of inert.body.querySelectorAll('[data-source-line]')) {
      lines.push([element, Number(element.getAttribute('data-source-line'))]);
    }
    // Adopted only now: everything that could load or navigate is gone.
    const nodes = [...inert.body.childNodes].map((node) => this.container.ownerDocument.adoptNode(node));
    const piece: Piece = { text, nodes, lines, firstLine: -1 };
    this.resolveImages(piece);
    return piece;
  }

  private resolveImages(piece: Piece): void {
    const assets = this.assets;
    if (!assets) return;
    for (const node of piece.nodes) {
      if (!(node instanceof Element)) continue;
      for (const image of node.querySelectorAll('img[data-asset]')) {
        const path = image.getAttribute('data-asset') ?? '';
        image.removeAttribute('data-asset');
        const cached = assets.getCachedUrl(path);
        if (cached) {
          image.setAttribute('src', cached);
          continue;
        }
        assets.resolveAssetUrl(path).then(
          (url) => {
            if (url && !piece.dropped) image.setAttribute('src', url);
          },
          () => {},
        );
      }
    }
  }
}

/**
 * Post-processing of one rendered piece inside the inert document: tables
 * scroll sideways, task items get boxes, links lose their navigable address
 * (the pane opens them on click), and images keep only safe sources.
 */
function makeSafe(body: HTMLElement, assets: AssetStorage | null): void {
  const doc = body.ownerDocument;
  // Code blocks put their attributes on the code element; the mark belongs on the block.
  for (const code of body.querySelectorAll('pre > code[data-source-line]')) {
    code.parentElement!.setAttribute('data-source-line', code.getAttribute('data-source-line')!);
    code.removeAttribute('data-source-line');
  }
  for (const table of body.querySelectorAll('table')) {
    const wrapper = doc.createElement('div');
    wrapper.className = 'zelvaquip-preview-table';
    table.replaceWith(wrapper);
    wrapper.append(table);
  }
  for (const item of body.querySelectorAll('li[data-task]')) {
    const box = doc.createElement('input');
    box.type = 'checkbox';
    box.disabled = true;
    box.checked = item.getAttribute('data-task') === 'true';
    const paragraph = [...item.children].find((child) => child.tagName === 'P');
    (paragraph ?? item).prepend(box);
  }
  for (const link of body.querySelectorAll('a')) {
    const href = (link.getAttribute('href') ?? '').trim();
    for (const name of ['href', 'target', 'rel', 'ping', 'download']) link.removeAttribute(name);
    if (WEB_OR_MAIL.test(href)) {
      link.setAttribute('data-href', href);
      link.setAttribute('role', 'link');
      link.setAttribute('tabindex', '0');
    }
  }
  for (const image of body.querySelectorAll('img')) {
    const source = (image.getAttribute('src') ?? '').trim();
    image.removeAttribute('src');
    image.removeAttribute('srcset');
    image.setAttribute('loading', 'lazy');
    image.setAttribute('decoding', 'async');
    image.setAttribute('referrerpolicy', 'no-referrer');
    if (ASSET_SOURCE.test(source)) {
      if (assets) image.setAttribute('data-asset', source);
    } else if (KEPT_SOURCE.test(source)) {
      image.setAttribute('src', source);
    }
    if (image.closest('a[data-href]')) continue;
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'zelvaquip-image-button';
    button.setAttribute('aria-label', `Enlarge ${image.getAttribute('alt') || 'image'}`);
    button.setAttribute('aria-haspopup', 'dialog');
    image.replaceWith(button);
    button.append(image);
  }
}

/** What a click in the preview asks for, if anything. */
export type PreviewClick = { kind: 'wiki'; target: string } | { kind: 'link'; address: string } | null;

export function previewClickTarget(target: EventTarget | null): PreviewClick {
  if (!(target instanceof Element)) return null;
  const wiki = target.closest('[data-wiki]');
  if (wiki) return { kind: 'wiki', target: wiki.getAttribute('data-wiki') ?? '' };
  const link = target.closest('a[data-href]');
  if (link) return { kind: 'link', address: link.getAttribute('data-href') ?? '' };
  return null;
}
