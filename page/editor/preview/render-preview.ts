// Rendering a note into the preview: Markdown to HTML through the renderer,
// parsed into an inert document (nothing in it loads or runs), made safe and
// then moved into the page.
//
// The note is rendered piece by piece (see preview-segments.ts) and the nodes
// of a piece are kept while its text stays the same, so typing re-parses and
// redraws one piece instead of the whole note.

import type { AssetStorage } from '../../store/asset-storage';
import { createMarkdown, markTokens, type Markdown } from './markdown';
import { REFERENCE_DEFINITION, segmentsFrom, type Segment } from './preview-segments';

export { previewClickTarget, type PreviewClick } from './preview-click';

const WEB_OR_MAIL = /^(https?:\/\/|mailto:)/i;
const ASSET_SOURCE = /^assets\/[^/]+$/;
const KEPT_SOURCE = /^(https?:\/\/|blob:|data:image\/)/i;
/** Pieces per chunk of a long note, and the note length in pieces from which it is chunked. */
const CHUNK_PIECES = 64;
const CHUNKED_FROM = 256;

/** A rendered piece: its top-level nodes and their marked lines relative to the piece. */
interface Piece {
  text: string;
  nodes: Node[];
  /** Elements with "data-source-line" and their line within the piece. */
  lines: Array<[Element, number]>;
  /** The note line the piece starts on. */
  firstLine: number;
  /** The first line as its elements' marks say; behind `firstLine` until renumbered. */
  markedLine: number;
  /** Where the piece starts in the shown text. */
  start: number;
  /** Taken out of the preview for good: late image addresses are not applied. */
  dropped?: boolean;
}

/** What brings the shown text to a new one: pieces `from` … `to` (exclusive) give way to `segments`. */
interface Plan {
  text: string;
  from: number;
  to: number;
  segments: Segment[];
  /** Added to the offsets and lines of the pieces after `to`. */
  offsetDelta: number;
  lineDelta: number;
  references: boolean;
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
 * Keeps a container showing a note, piece by piece. A new text is compared
 * with the shown one: only the pieces around the part that differs are cut
 * again, and only pieces whose text is new are rendered, so the work follows
 * the size of the edit, not of the note. Invariants: the container holds
 * exactly the nodes of `pieces`, in order, and they cover `shown`; pieces made
 * ahead wait in `spare` until the plan they were made for is shown; a piece's
 * marks are renumbered after it moved, `firstLine` being the truth until then.
 */
export class PreviewRenderer {
  private shown = '';
  private pieces: Piece[] = [];
  private spare = new Map<string, Piece[]>();
  private plan: Plan | null = null;
  /** The pieces sit in chunks (a long note). */
  private chunked = false;
  /** The shown text has link reference definitions: it is one piece. */
  private references = false;
  private assets: AssetStorage | null = null;
  private readonly parser = new DOMParser();

  constructor(private readonly container: Element) {}

  /** Brings the container up to `text` at once. */
  render(text: string, assets: AssetStorage | null): void {
    this.renderWithin(text, assets, () => false);
  }

  /**
   * Works towards showing `text` until `deadline` says stop (at least one
   * piece per call); true once the container shows `text`, marks included.
   * Called again it goes on where it stopped, with the same text or another.
   */
  renderWithin(text: string, assets: AssetStorage | null, deadline: Deadline): boolean {
    if (assets !== this.assets) {
      // Resolved image addresses belong to the store that made them.
      this.assets = assets;
      this.clear();
    }
    if (text !== this.shown || this.pieces.length === 0) {
      if (this.plan?.text !== text) {
        // Comparing a long note with the one shown takes milliseconds: a
        // slice of its own when the time is up.
        this.plan = this.planFor(text);
        if (deadline()) return false;
      }
      if (!this.makePieces(this.plan, deadline)) return false;
      this.show(this.plan);
    }
    return this.renumber(deadline);
  }

  /** The first element marked with note line `line`, or null. */
  elementForLine(line: number): Element | null {
    const pieces = this.pieces;
    let low = 0;
    let high = pieces.length - 1;
    let at = -1;
    while (low <= high) {
      const middle = (low + high) >> 1;
      if (pieces[middle].firstLine <= line) {
        at = middle;
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    // Pieces of only blank lines share their first line with the next one.
    for (let i = at; i >= 0 && pieces[i].firstLine === pieces[at].firstLine; i--) {
      for (const [element, within] of pieces[i].lines) if (within + pieces[i].firstLine === line) return element;
    }
    return null;
  }

  /** Forgets everything shown; the next render starts afresh. */
  clear(): void {
    for (const piece of this.pieces) piece.dropped = true;
    this.dropSpare();
    this.pieces = [];
    this.shown = '';
    this.plan = null;
    this.references = false;
    this.chunked = false;
    this.container.replaceChildren();
  }

  private planFor(text: string): Plan {
    const old = this.shown;
    const pieces = this.pieces;
    if (pieces.length === 0 || this.references) {
      const references = REFERENCE_DEFINITION.test(text);
      const segments = references ? [{ text, firstLine: 0, start: 0 }] : segmentsFrom(text, 0, 0, () => false);
      return { text, from: 0, to: pieces.length, segments, offsetDelta: 0, lineDelta: 0, references };
    }
    const prefix = commonPrefix(old, text);
    const suffix = commonSuffix(old, text, Math.min(old.length, text.length) - prefix);
    const oldEnd = old.length - suffix;
    const newEnd = text.length - suffix;
    // A definition added anywhere applies to the whole note.
    const changedLines = text.slice(text.lastIndexOf('\n', prefix - 1) + 1, lineEndAt(text, newEnd));
    if (REFERENCE_DEFINITION.test(changedLines)) return { text, from: 0, to: pieces.length, segments: [{ text, firstLine: 0, start: 0 }], offsetDelta: 0, lineDelta: 0, references: true };
    // The piece before the one holding the change: its first line is surely unchanged, so it still starts a piece.
    let at = 0;
    for (let low = 0, high = pieces.length - 1; low <= high; ) {
      const middle = (low + high) >> 1;
      if (pieces[middle].start <= prefix) {
        at = middle;
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    const from = Math.max(0, at - 1);
    const offsetDelta = text.length - old.length;
    const lineDelta = countBreaks(text, prefix, newEnd) - countBreaks(old, prefix, oldEnd);
    let to = pieces.length;
    const segments = segmentsFrom(text, pieces[from].start, pieces[from].firstLine, (offset) => {
      if (offset < newEnd) return false;
      // An old piece starts here, past the change: from it on, the old pieces still hold.
      const index = pieceStartingAt(pieces, offset - offsetDelta, from + 1);
      if (index < 0 || pieces[index].start < oldEnd) return false;
      to = index;
      return true;
    });
    return { text, from, to, segments, offsetDelta, lineDelta, references: false };
  }

  /** Renders the plan's pieces that neither the replaced pieces nor the spare ones provide. */
  private makePieces(plan: Plan, deadline: Deadline): boolean {
    const available = new Map<string, number>();
    const count = (text: string) => available.set(text, (available.get(text) ?? 0) + 1);
    for (let i = plan.from; i < plan.to; i++) count(this.pieces[i].text);
    for (const [text, list] of this.spare) available.set(text, (available.get(text) ?? 0) + list.length);
    const missing: string[] = [];
    for (const segment of plan.segments) {
      const left = available.get(segment.text) ?? 0;
      if (left > 0) available.set(segment.text, left - 1);
      else missing.push(segment.text);
    }
    if (missing.length === 0) return true;
    const html: string[] = [];
    for (const text of missing) {
      if (html.length > 0 && deadline()) break;
      html.push(renderHtml(text));
    }
    for (const piece of this.parsePieces(missing.slice(0, html.length), html)) {
      const same = this.spare.get(piece.text);
      if (same) same.push(piece);
      else this.spare.set(piece.text, [piece]);
    }
    return html.length === missing.length;
  }

  private show(plan: Plan): void {
    const pool = this.spare;
    this.spare = new Map();
    const replaced = this.pieces.slice(plan.from, plan.to);
    for (const piece of replaced) {
      const same = pool.get(piece.text);
      if (same) same.unshift(piece);
      else pool.set(piece.text, [piece]);
    }
    const made = plan.segments.map((segment) => {
      const piece = pool.get(segment.text)?.shift() ?? this.parsePieces([segment.text], [renderHtml(segment.text)])[0];
      piece.start = segment.start;
      piece.firstLine = segment.firstLine;
      return piece;
    });
    const tail = this.pieces.slice(plan.to);
    for (const piece of tail) {
      piece.start += plan.offsetDelta;
      piece.firstLine += plan.lineDelta;
    }
    const emptied = new Set<Node>();
    for (const left of pool.values()) {
      for (const piece of left) {
        piece.dropped = true;
        for (const node of piece.nodes) {
          if (node.parentNode) emptied.add(node.parentNode);
          node.parentNode?.removeChild(node);
        }
      }
    }
    for (const piece of made) for (const node of piece.nodes) if (node.parentNode) emptied.add(node.parentNode);
    this.place(plan, made, tail);
    // Chunks left without nodes go.
    for (const parent of emptied) if (parent !== this.container && parent.childNodes.length === 0) parent.parentNode?.removeChild(parent);
    this.pieces = [...this.pieces.slice(0, plan.from), ...made, ...tail];
    this.shown = plan.text;
    this.references = plan.references;
    this.plan = null;
  }

  /**
   * Puts the made pieces' nodes in place: straight into the container for a
   * short note; for a long one into chunks of pieces, so the page lays out
   * and checks the visibility of a few hundred chunks, not of every block.
   */
  private place(plan: Plan, made: Piece[], tail: Piece[]): void {
    const whole = plan.from === 0 && plan.to === this.pieces.length;
    if (whole) this.chunked = made.length >= CHUNKED_FROM;
    const doc = this.container.ownerDocument;
    if (this.chunked && whole) {
      const chunks: Element[] = [];
      for (let i = 0; i < made.length; i += CHUNK_PIECES) {
        const chunk = doc.createElement('div');
        chunk.className = 'zelvaquip-preview-chunk';
        for (const piece of made.slice(i, i + CHUNK_PIECES)) chunk.append(...piece.nodes);
        chunks.push(chunk);
      }
      this.container.replaceChildren(...chunks);
      return;
    }
    let before: Node | null = null;
    for (const piece of tail) {
      if (piece.nodes.length === 0) continue;
      before = piece.nodes[0];
      break;
    }
    let parent: Node = before?.parentNode ?? this.container;
    if (this.chunked && !before) {
      // At the end: into the last chunk, or a new one.
      parent = this.container.lastElementChild ?? this.container.appendChild(doc.createElement('div'));
      if (parent instanceof Element) parent.className = 'zelvaquip-preview-chunk';
    }
    for (const piece of made) for (const node of piece.nodes) parent.insertBefore(node, before);
  }

  /** Brings the pieces' line marks up to date, pieces that moved first. */
  private renumber(deadline: Deadline): boolean {
    let done = 0;
    for (const piece of this.pieces) {
      if (piece.markedLine === piece.firstLine) continue;
      if (done > 0 && done % 64 === 0 && deadline()) return false;
      for (const [element, line] of piece.lines) element.setAttribute('data-source-line', String(line + piece.firstLine));
      piece.markedLine = piece.firstLine;
      done++;
    }
    return true;
  }

  private dropSpare(): void {
    for (const list of this.spare.values()) for (const piece of list) piece.dropped = true;
    this.spare = new Map();
  }

  /**
   * Renders pieces through one inert document: each piece's HTML in a
   * wrapper of its own, so one parse serves many pieces. The renderer's
   * output is balanced (raw HTML is off), so wrappers keep pieces apart; when
   * they do not line up anyway, each piece is parsed alone.
   */
  private parsePieces(texts: string[], html: string[]): Piece[] {
    let wrappers = this.parseSafe(html.map((piece) => `<div>${piece}</div>`).join('')).children;
    if (wrappers.length !== texts.length) wrappers = this.parseSafe(html.map((piece) => `<div>${piece}</div>`)).children;
    return texts.map((text, i) => this.pieceOf(text, wrappers[i]));
  }

  /** One inert body, made safe; given a list, one parse per item, their bodies' contents side by side. */
  private parseSafe(html: string | string[]): HTMLElement {
    if (typeof html === 'string') {
      const body = this.parser.parseFromString(html, 'text/html').body;
      makeSafe(body, this.assets);
      return body;
    }
    const body = this.parser.parseFromString('', 'text/html').body;
    for (const one of html) {
      const wrapper = this.parseSafe(one).firstElementChild;
      body.append(wrapper ?? body.ownerDocument.createElement('div'));
    }
    return body;
  }

  private pieceOf(text: string, wrapper: Element): Piece {
    const lines: Array<[Element, number]> = [];
    for (const element of wrapper.querySelectorAll('[data-source-line]')) {
      lines.push([element, Number(element.getAttribute('data-source-line'))]);
    }
    // Adopted only now: everything that could load or navigate is gone.
    const doc = this.container.ownerDocument;
    const nodes = [...wrapper.childNodes].map((node) => doc.adoptNode(node));
    const piece: Piece = { text, nodes, lines, firstLine: 0, markedLine: 0, start: 0 };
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
    // The browser saves every form control's state into the page's history
    // entry a second after each change of the text; thousands of boxes made
    // that a pause of 100 ms. A box that cannot be toggled has nothing to save.
    box.setAttribute('autocomplete', 'off');
    box.checked = item.getAttribute('data-task') === 'true';
    const paragraph = [...item.children].find((child) => child.tagName === 'P');
    // Named by its own line only: a sublist's tasks carry their own boxes.
    const own = [...(paragraph ?? item).childNodes].filter((node) => !/^(UL|OL)$/.test(node.nodeName));
    box.setAttribute('aria-label', own.map((node) => node.textContent ?? '').join('').trim() || 'Task');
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

/** A piece's HTML from the renderer, blocks marked with their line within the piece. */
function renderHtml(text: string): string {
  const md = markdown();
  const tokens = md.parse(text, {});
  markTokens(tokens, 0);
  return md.renderer.render(tokens, md.options, {});
}

/** The index of the piece at or after `from` that starts at `start`, or -1 (pieces are in order of their starts). */
function pieceStartingAt(pieces: readonly Piece[], start: number, from: number): number {
  let low = from;
  let high = pieces.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const at = pieces[middle].start;
    if (at === start) return middle;
    if (at < start) low = middle + 1;
    else high = middle - 1;
  }
  return -1;
}

/** Code units compared natively at a time: a long note's unchanged part is passed in blocks, not unit by unit. */
const COMPARE_BLOCK = 4096;

/** How many code units `a` and `b` share at their start. */
export function commonPrefix(a: string, b: string): number {
  const shortest = Math.min(a.length, b.length);
  let at = 0;
  while (at + COMPARE_BLOCK <= shortest && a.slice(at, at + COMPARE_BLOCK) === b.slice(at, at + COMPARE_BLOCK)) at += COMPARE_BLOCK;
  while (at < shortest && a.charCodeAt(at) === b.charCodeAt(at)) at++;
  return at;
}

/** How many code units, at most `limit`, `a` and `b` share at their end. */
export function commonSuffix(a: string, b: string, limit: number): number {
  let at = 0;
  while (at + COMPARE_BLOCK <= limit && a.slice(a.length - at - COMPARE_BLOCK, a.length - at) === b.slice(b.length - at - COMPARE_BLOCK, b.length - at)) at += COMPARE_BLOCK;
  while (at < limit && a.charCodeAt(a.length - 1 - at) === b.charCodeAt(b.length - 1 - at)) at++;
  return at;
}

function countBreaks(text: string, from: number, to: number): number {
  let count = 0;
  for (let at = text.indexOf('\n', from); at >= 0 && at < to; at = text.indexOf('\n', at + 1)) count++;
  return count;
}

function lineEndAt(text: string, offset: number): number {
  const end = text.indexOf('\n', offset);
  return end < 0 ? text.length : end;
}
