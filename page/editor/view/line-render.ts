// Drawing one line of the note as page elements. Every piece of note text
// becomes a text span whose data attributes `line` and `col` name the
// position of its first character and whose text is exactly the line's
// characters from there; hit testing and caret placement rely on nothing
// else. Widgets (bullets, check boxes, heading gutters) carry no `col`.
//
// In the hybrid view inline markers are drawn only for active tokens (the
// selection touches them); block markers are widgets, except a heading's
// hashes, drawn while its line is active. In the source view every
// character is drawn.

import type { AssetStorage } from '../../store/asset-storage';
import type { InlineToken } from '../model/inline-tokenizer';
import type { ParsedLine } from '../model/line-classifier';
import type { Position, Selection } from '../model/position';
import { selectionRange } from '../model/position';
import type { ViewMode } from './view-port';

const ZWSP = '\u200b';

/** The ordered selection, reduced to what activity needs. */
export interface ActiveSpan {
  fromLine: number;
  fromCol: number;
  toLine: number;
  toCol: number;
}

/** The selection's span when the editor has focus, else null (nothing is active). */
export function activeSpanOf(selection: Selection, focused: boolean): ActiveSpan | null {
  if (!focused) return null;
  const { from, to } = selectionRange(selection);
  return { fromLine: from.line, fromCol: from.col, toLine: to.line, toCol: to.col };
}

/** A line is active when the editor has focus and the line lies within the selection's lines. */
export function isLineActive(line: number, span: ActiveSpan | null, mode: ViewMode): boolean {
  if (mode === 'source') return true;
  return span !== null && line >= span.fromLine && line <= span.toLine;
}

/**
 * A token is active when the selection's part on its line touches it; a
 * collapsed caret right before or after a token activates it.
 */
export function isTokenActive(token: InlineToken, line: number, lineLength: number, span: ActiveSpan | null, mode: ViewMode): boolean {
  if (mode === 'source') return true;
  if (span === null || line < span.fromLine || line > span.toLine) return false;
  const start = line === span.fromLine ? span.fromCol : 0;
  const end = line === span.toLine ? span.toCol : lineLength;
  return start <= token.endCol && end >= token.startCol;
}

/** "1"/"0" per non-text token, with children's activity in parentheses. */
export function tokenActivity(tokens: readonly InlineToken[], line: number, lineLength: number, span: ActiveSpan | null, mode: ViewMode): string {
  if (mode === 'source') return 'src';
  let out = '';
  for (const token of tokens) {
    if (token.type === 'text') continue;
    out += isTokenActive(token, line, lineLength, span, mode) ? '1' : '0';
    if ('children' in token) out += `(${tokenActivity(token.children, line, lineLength, span, mode)})`;
  }
  return out;
}

/** The render key of a line block: equal keys draw equal elements. */
export function lineRenderKey(line: number, parsed: ParsedLine, span: ActiveSpan | null, mode: ViewMode): string {
  const active = isLineActive(line, span, mode);
  const activity = tokenActivity(parsed.tokens, line, parsed.raw.length, span, mode);
  return [line, mode, active ? 1 : 0, activity, parsed.kind, parsed.raw].join('|');
}

/** A text span for columns `from` … `to` of `text` on `line`. */
export function textSpan(line: number, from: number, text: string, to: number, className?: string): HTMLSpanElement {
  const span = document.createElement('span');
  if (className) span.className = className;
  span.dataset.line = String(line);
  span.dataset.col = String(from);
  span.textContent = text.slice(from, to);
  return span;
}

/** A span that stands for a position without text; it counts as zero characters. */
export function emptyAnchor(line: number, col: number): HTMLSpanElement {
  const span = document.createElement('span');
  span.className = 'zelvaquip-empty-anchor';
  span.dataset.line = String(line);
  span.dataset.col = String(col);
  span.textContent = ZWSP;
  return span;
}

function syntax(line: number, text: string, from: number, to: number): HTMLSpanElement {
  return textSpan(line, from, text, to, 'zelvaquip-syntax');
}

function wrapper(tag: string, className: string, active: boolean): HTMLElement {
  const el = document.createElement(tag);
  el.className = active ? `${className} zelvaquip-token-active` : className;
  return el;
}

const EMPHASIS_CLASS: Record<string, string> = {
  bold: 'zelvaquip-bold',
  italic: 'zelvaquip-italic',
  'bold-italic': 'zelvaquip-bold zelvaquip-italic',
  strike: 'zelvaquip-strike',
  highlight: 'zelvaquip-highlight',
};

/** Appends the spans of `tokens` (columns of `text`, the whole line) to `parent`. */
export function renderTokens(
  parent: HTMLElement,
  tokens: readonly InlineToken[],
  text: string,
  line: number,
  span: ActiveSpan | null,
  mode: ViewMode,
): void {
  for (const token of tokens) {
    const active = token.type === 'text' || isTokenActive(token, line, text.length, span, mode);
    switch (token.type) {
      case 'text':
        parent.appendChild(textSpan(line, token.startCol, text, token.endCol));
        break;
      case 'code': {
        const el = wrapper('code', 'zelvaquip-inline-code', active);
        if (active) el.appendChild(syntax(line, text, token.startCol, token.openEndCol));
        if (token.closeStartCol > token.openEndCol || active) el.appendChild(textSpan(line, token.openEndCol, text, token.closeStartCol));
        if (active) el.appendChild(syntax(line, text, token.closeStartCol, token.endCol));
        parent.appendChild(el);
        break;
      }
      case 'link': {
        const el = wrapper('span', 'zelvaquip-link', active);
        el.dataset.href = token.url;
        el.title = `${token.url} (Ctrl/Cmd + Click to open)`;
        if (active) el.appendChild(syntax(line, text, token.startCol, token.labelStartCol));
        el.appendChild(textSpan(line, token.labelStartCol, text, token.labelEndCol, 'zelvaquip-link-label'));
        if (active) {
          el.appendChild(syntax(line, text, token.labelEndCol, token.urlStartCol));
          el.appendChild(textSpan(line, token.urlStartCol, text, token.urlEndCol, 'zelvaquip-link-url'));
          el.appendChild(syntax(line, text, token.urlEndCol, token.endCol));
        }
        parent.appendChild(el);
        break;
      }
      case 'wikilink': {
        const el = wrapper('span', 'zelvaquip-wikilink', active);
        el.dataset.wikilinkTarget = token.target;
        el.title = `[[${token.target}]] (Ctrl/Cmd + Click or Vim gd to open)`;
        const hasAlias = token.aliasStartCol !== undefined && token.aliasEndCol !== undefined;
        if (active) {
          el.appendChild(syntax(line, text, token.startCol, token.targetStartCol));
          el.appendChild(textSpan(line, token.targetStartCol, text, token.targetEndCol, 'zelvaquip-wikilink-label'));
          if (hasAlias) {
            el.appendChild(syntax(line, text, token.targetEndCol, token.aliasStartCol!));
            el.appendChild(textSpan(line, token.aliasStartCol!, text, token.aliasEndCol!, 'zelvaquip-wikilink-alias'));
          }
          el.appendChild(syntax(line, text, token.endCol - 2, token.endCol));
        } else if (hasAlias) {
          el.appendChild(textSpan(line, token.aliasStartCol!, text, token.aliasEndCol!, 'zelvaquip-wikilink-label'));
        } else {
          el.appendChild(textSpan(line, token.targetStartCol, text, token.targetEndCol, 'zelvaquip-wikilink-label'));
        }
        parent.appendChild(el);
        break;
      }
      case 'tag': {
        const el = wrapper('span', 'zelvaquip-tag', active);
        el.dataset.tag = token.tag;
        el.title = `#${token.tag} (Ctrl/Cmd + Click to filter)`;
        el.appendChild(textSpan(line, token.startCol, text, token.endCol));
        parent.appendChild(el);
        break;
      }
      default: {
        const el = wrapper('span', EMPHASIS_CLASS[token.type], active);
        if (active) el.appendChild(syntax(line, text, token.startCol, token.openEndCol));
        renderTokens(el, token.children, text, line, span, mode);
        if (active) el.appendChild(syntax(line, text, token.closeStartCol, token.endCol));
        parent.appendChild(el);
      }
    }
  }
}

/** The tokens of a line, or an empty anchor at `col` when there are none. */
function tokensOrAnchor(parent: HTMLElement, parsed: ParsedLine, line: number, col: number, span: ActiveSpan | null, mode: ViewMode): void {
  if (parsed.tokens.length === 0) parent.appendChild(emptyAnchor(line, col));
  else renderTokens(parent, parsed.tokens, parsed.raw, line, span, mode);
}

function widget(tag: string, className: string, text?: string): HTMLElement {
  const el = document.createElement(tag);
  el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

/** Addresses an image may load from as written: web, blob and image data addresses. */
const DIRECT_IMAGE_SOURCE = /^(https?:\/\/|blob:|data:image\/)/i;

/**
 * The card of an image line. Asset paths are resolved through the store:
 * a cached address at once, else asynchronously, applied only while the
 * image's pending mark still names the same path.
 */
export function imageCard(parsed: ParsedLine, assets: AssetStorage | null, onLoad?: () => void): HTMLElement {
  const alt = parsed.imageAlt ?? '';
  const target = parsed.imageSrc ?? '';
  const figure = widget('figure', 'zelvaquip-image-card');
  const button = document.createElement('button');
  button.type = 'button';
  // In the page's Tab order, as the preview's are: Tab inside the editor indents, so this is the keyboard's way to an image.
  button.className = 'zelvaquip-image-button';
  button.setAttribute('aria-label', `Enlarge ${alt}`);
  button.setAttribute('aria-haspopup', 'dialog');
  const img = document.createElement('img');
  img.className = 'zelvaquip-image';
  img.alt = alt || 'Image';
  img.loading = 'lazy';
  img.decoding = 'async';
  img.draggable = false;
  if (onLoad) img.addEventListener('load', onLoad);
  if (target.startsWith('assets/')) {
    const cached = assets?.getCachedUrl(target) ?? null;
    if (cached) {
      img.src = cached;
    } else if (assets) {
      img.dataset.pendingAsset = target;
      assets.resolveAssetUrl(target).then(
        (url) => {
          if (img.dataset.pendingAsset !== target) return;
          delete img.dataset.pendingAsset;
          if (url) img.src = url;
        },
        () => undefined,
      );
    }
  } else if (DIRECT_IMAGE_SOURCE.test(target)) {
    img.src = target;
  }
  button.appendChild(img);
  figure.appendChild(button);
  const caption = alt.trim();
  if (caption !== '' && caption.toLowerCase() !== 'image') figure.appendChild(widget('figcaption', 'zelvaquip-image-caption', caption));
  return figure;
}

/** What drawing a line needs besides the line itself. */
export interface LineDrawContext {
  span: ActiveSpan | null;
  /** The caret (the selection's head), focused or not: long lines draw the part around it. */
  caret?: Position;
  mode: ViewMode;
  assets: AssetStorage | null;
  /** Called when an image of the line has loaded (its height changed). */
  onImageLoad?: () => void;
}

/** The element of one line, keyed by `key` (see lineRenderKey). */
export function renderLine(line: number, parsed: ParsedLine, ctx: LineDrawContext, key: string): HTMLDivElement {
  const { span, mode } = ctx;
  const active = isLineActive(line, span, mode);
  const el = document.createElement('div');
  const classes = ['zelvaquip-line', `zelvaquip-kind-${parsed.kind}`];
  if (active) classes.push('zelvaquip-line-active');
  if (parsed.kind === 'heading' && parsed.headingLevel) classes.push(`zelvaquip-h${parsed.headingLevel}`);
  if (parsed.kind === 'task' && parsed.checked) classes.push('zelvaquip-task-checked');
  el.className = classes.join(' ');
  el.dataset.line = String(line);
  el.dataset.renderKey = key;
  if ((parsed.indent ?? 0) > 0) el.style.setProperty('--zelvaquip-indent', String(parsed.indent));
  if ((parsed.quoteDepth ?? 0) > 1) el.style.setProperty('--zelvaquip-quote-depth', String(parsed.quoteDepth));
  const text = parsed.raw;

  if (mode === 'source') {
    renderSourceLine(el, line, parsed, ctx);
    return el;
  }

  switch (parsed.kind) {
    case 'empty':
      el.appendChild(text.length > 0 ? textSpan(line, 0, text, text.length) : emptyAnchor(line, 0));
      break;
    case 'heading':
      el.appendChild(widget('span', 'zelvaquip-gutter-heading', `H${parsed.headingLevel ?? 1}`));
      // On the caret's line the marker is drawn, so that the level can be
      // seen and changed where it is written, as inline markers are.
      if (active && parsed.contentStartCol > 0) el.appendChild(textSpan(line, 0, text, parsed.contentStartCol, 'zelvaquip-syntax zelvaquip-heading-marker'));
      tokensOrAnchor(el, parsed, line, parsed.contentStartCol, span, mode);
      break;
    case 'hr':
      el.appendChild(active ? syntax(line, text, 0, text.length) : widget('span', 'zelvaquip-hr-visual'));
      break;
    case 'image':
      if (active) {
        const raw = widget('div', 'zelvaquip-image-raw');
        raw.appendChild(syntax(line, text, 0, text.length));
        el.appendChild(raw);
      } else {
        el.appendChild(emptyAnchor(line, 0));
      }
      el.appendChild(imageCard(parsed, ctx.assets, ctx.onImageLoad));
      break;
    case 'blockquote':
      tokensOrAnchor(el, parsed, line, parsed.contentStartCol, span, mode);
      break;
    case 'task': {
      const box = widget('span', parsed.checked ? 'zelvaquip-checkbox zelvaquip-checkbox-checked' : 'zelvaquip-checkbox');
      box.dataset.taskLine = String(line);
      box.setAttribute('role', 'checkbox');
      box.setAttribute('aria-checked', parsed.checked ? 'true' : 'false');
      // A reader names the box by its task; aria-checked tells the state.
      box.setAttribute('aria-label', text.slice(parsed.contentStartCol).trim() || 'Empty task');
      el.appendChild(box);
      const body = widget('span', parsed.checked ? 'zelvaquip-task-text zelvaquip-task-done' : 'zelvaquip-task-text');
      tokensOrAnchor(body, parsed, line, parsed.contentStartCol, span, mode);
      el.appendChild(body);
      break;
    }
    case 'ul':
      el.appendChild(widget('span', 'zelvaquip-bullet', '•'));
      tokensOrAnchor(el, parsed, line, parsed.contentStartCol, span, mode);
      break;
    case 'ol': {
      el.appendChild(widget('span', 'zelvaquip-ol-num', `${parsed.orderNumber ?? ''}.`));
      const body = widget('span', 'zelvaquip-ol-text');
      tokensOrAnchor(body, parsed, line, parsed.contentStartCol, span, mode);
      el.appendChild(body);
      break;
    }
    case 'code-fence-open':
      el.appendChild(active ? syntax(line, text, 0, text.length) : widget('span', 'zelvaquip-code-lang', parsed.codeLang || 'code'));
      break;
    case 'code-fence-close':
      el.appendChild(active ? syntax(line, text, 0, text.length) : widget('span', 'zelvaquip-code-cap'));
      break;
    case 'code-line':
      el.appendChild(text.length > 0 ? textSpan(line, 0, text, text.length, 'zelvaquip-code-text') : emptyAnchor(line, 0));
      break;
    default:
      tokensOrAnchor(el, parsed, line, 0, span, mode);
  }
  return el;
}

function renderSourceLine(el: HTMLElement, line: number, parsed: ParsedLine, ctx: LineDrawContext): void {
  const text = parsed.raw;
  if (text.length === 0) {
    el.appendChild(emptyAnchor(line, 0));
    return;
  }
  switch (parsed.kind) {
    case 'hr':
    case 'code-fence-open':
    case 'code-fence-close':
    case 'image':
      el.appendChild(syntax(line, text, 0, text.length));
      return;
    case 'code-line':
      el.appendChild(textSpan(line, 0, text, text.length, 'zelvaquip-code-text'));
      return;
  }
  const start = parsed.contentStartCol;
  if (start > 0) el.appendChild(syntax(line, text, 0, start));
  if (parsed.tokens.length > 0) {
    renderTokens(el, parsed.tokens, text, line, ctx.span, 'source');
    const last = parsed.tokens[parsed.tokens.length - 1].endCol;
    // Every character shows in the source view, trailing white space too.
    if (last < text.length) el.appendChild(textSpan(line, last, text, text.length));
  } else if (start < text.length) {
    el.appendChild(textSpan(line, start, text, text.length));
  } else if (start === 0) {
    el.appendChild(emptyAnchor(line, 0));
  }
}
