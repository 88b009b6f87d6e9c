// The invisible text area that receives every key, typed or composed text,
// paste, copy and cut for the editor. It follows the caret so that input
// method windows open where the user writes.
//
// A key press that belongs to an input-method composition (isComposing, or
// the key code 229 that browsers give such presses, including the Enter that
// commits a composition in some engines after composition end) never
// reaches the editor: it must not also insert a line break or run a
// shortcut.
//
// Outside context mode the area also carries the note's text around the
// caret for assistive technology (see accessible-text): typed and composed
// text then arrives as an edit of that text rather than as the area's whole
// value.

import { isCompositionKey } from '../commands/keys';
import type { EditorKeyEvent } from '../commands/keys';
import type { Rect } from '../commands/menu-state';
import type { LineText } from '../model/long-text';
import type { Position, Selection } from '../model/position';
import { TextMirror, windowAround } from './accessible-text';
import { CompositionBox } from './composition-box';
import type { LineSource, MirroredInput } from './accessible-text';

export interface InputBridgeCallbacks {
  onKeyDown(event: EditorKeyEvent): void;
  /** Typed text; `replaceBefore` code units before the caret are replaced by it. */
  onTextInput(text: string, replaceBefore: number): void;
  onCompositionStart?(): void;
  onCompositionEnd(text: string): void;
  /** Text that replaced the range between two note positions other than the selection. */
  onReplaceRange?(from: Position, to: Position, text: string): void;
  onPaste(text: string): void;
  onPasteImage?(image: File): void;
  /** The text to put on the clipboard, or null to leave the browser's default. */
  onCopy(): string | null;
  onCut(): string | null;
  onFocusChange(focused: boolean): void;
}

/** The longest context kept before the caret for a soft keyboard. */
const CONTEXT_MAX = 512;
const CONTEXT_TAKE = 256;
const CONTEXT_MIN = 128;

function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

/** A key event with only a key, for input that arrives without one. */
function syntheticKey(key: string): EditorKeyEvent {
  return { key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false };
}

export interface InputBridgeOptions {
  /** Context mode lets a soft keyboard see and correct the text before the caret. */
  contextMode?: boolean;
}

export class InputBridge {
  readonly element: HTMLTextAreaElement;
  private composing = false;
  /**
   * Set by a key press that belongs to a composition until the next press:
   * the line break such a press may still ask for is the input method's.
   */
  private compositionKeySeen = false;
  /** A composition ended and no key has been released since (engines differ in order). */
  private compositionJustEnded = false;
  /** The text before the caret written into the area for a soft keyboard, or null. */
  private context: string | null = null;
  private readonly contextMode: boolean;
  /** The text shown to assistive technology; null in context mode. */
  private readonly mirror: TextMirror | null;
  private readonly compositionBox: CompositionBox;
  private readonly removers: (() => void)[] = [];

  constructor(
    private readonly host: HTMLElement,
    private readonly callbacks: InputBridgeCallbacks,
    options: InputBridgeOptions = {},
  ) {
    this.contextMode = options.contextMode ?? /Android/.test(globalThis.navigator?.userAgent ?? '');
    const area = document.createElement('textarea');
    area.className = 'zelvaquip-input-bridge';
    area.setAttribute('autocapitalize', 'off');
    area.setAttribute('autocomplete', 'off');
    area.setAttribute('autocorrect', 'off');
    area.setAttribute('spellcheck', 'false');
    area.setAttribute('aria-label', 'Markdown editor input');
    area.rows = 1;
    this.element = area;
    this.mirror = this.contextMode ? null : new TextMirror(area);
    this.compositionBox = new CompositionBox(area);
    host.appendChild(area);
    this.listen('keydown', (e) => this.onKeyDown(e as KeyboardEvent));
    this.listen('keyup', () => (this.compositionJustEnded = false));
    this.listen('beforeinput', (e) => this.onBeforeInput(e as InputEvent));
    this.listen('input', (e) => this.onInput(e as InputEvent));
    this.listen('compositionstart', () => this.onCompositionStart());
    this.listen('compositionend', () => this.onCompositionEnd());
    this.listen('paste', (e) => this.onPaste(e as ClipboardEvent));
    this.listen('copy', (e) => this.onClipboard(e as ClipboardEvent, 'copy'));
    this.listen('cut', (e) => this.onClipboard(e as ClipboardEvent, 'cut'));
    this.listen('focus', () => callbacks.onFocusChange(true));
    this.listen('blur', () => callbacks.onFocusChange(false));
  }

  private listen(type: string, handler: (e: Event) => void): void {
    this.element.addEventListener(type, handler);
    this.removers.push(() => this.element.removeEventListener(type, handler));
  }

  isComposing(): boolean {
    return this.composing;
  }

  focus(): void {
    this.element.focus({ preventScroll: true });
  }

  isFocused(): boolean {
    return document.activeElement === this.element;
  }

  /** Puts the area at the caret, so that input-method windows open there. */
  moveToCaret(rect: Rect): void {
    const value = `translate(${Math.round(rect.x)}px, ${Math.round(rect.y)}px)`;
    if (this.element.style.getPropertyValue('--input-position') !== value) this.element.style.setProperty('--input-position', value);
  }

  /**
   * Gives the area the caret line's text before the caret (context mode
   * only); without a column the context is dropped. Only the few hundred
   * characters before the caret are read, however long the line.
   */
  syncContext(lineText: LineText, caretCol: number | null): void {
    if (!this.contextMode) return;
    if (caretCol === null) {
      if (this.context !== null || this.element.value !== '') {
        this.context = null;
        if (!this.composing) this.element.value = '';
      }
      return;
    }
    const held = this.context;
    if (held !== null && held.length <= caretCol && lineText.slice(caretCol - held.length, caretCol) === held && (this.composing || (held.length >= Math.min(caretCol, CONTEXT_MIN) && held.length <= CONTEXT_MAX))) {
      return;
    }
    let start = Math.max(0, caretCol - CONTEXT_TAKE);
    if (start > 0 && isLowSurrogate(lineText.charCodeAt(start))) start++;
    this.context = lineText.slice(start, caretCol);
    this.element.value = this.context;
    this.element.setSelectionRange(this.context.length, this.context.length);
  }

  /**
   * Shows the text around the selection in the area (outside context mode).
   * A composition owns the area's text until it ends, so nothing is written
   * meanwhile; its end reads the edit and the next call catches up.
   */
  syncText(source: LineSource, selection: Selection): void {
    if (this.mirror === null || this.composing) return;
    this.mirror.show(windowAround(source, selection));
  }

  private onKeyDown(e: KeyboardEvent): void {
    // Some engines send the press that commits a composition after its end,
    // with key code 229; it may not also break the line.
    this.compositionKeySeen = this.composing || e.isComposing || (e.keyCode === 229 && this.compositionJustEnded);
    this.compositionJustEnded = false;
    if (this.compositionKeySeen || isCompositionKey(e)) return;
    this.callbacks.onKeyDown(e);
  }

  private onBeforeInput(e: InputEvent): void {
    if (!e.cancelable || this.composing || e.isComposing) return;
    if (this.compositionKeySeen && (e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph')) {
      e.preventDefault();
      return;
    }
    let key: string | null = null;
    switch (e.inputType) {
      case 'deleteContentBackward':
        // With a context the area itself deletes, and the input event reports it.
        if (this.context === null) key = 'Backspace';
        break;
      case 'deleteContentForward':
        key = 'Delete';
        break;
      case 'insertLineBreak':
      case 'insertParagraph':
        key = 'Enter';
        break;
    }
    if (key === null) return;
    e.preventDefault();
    this.callbacks.onKeyDown(syntheticKey(key));
  }

  private onInput(e: InputEvent): void {
    if (this.context !== null) {
      if (!this.composing && !e.isComposing) this.takeContextInput();
      return;
    }
    if (this.composing || e.isComposing) {
      const composed = this.mirror?.composition();
      if (composed) this.compositionBox.fit(composed.before, composed.text);
      return;
    }
    if (this.mirror?.active) {
      this.deliver(this.mirror.take(), (text) => this.callbacks.onTextInput(text, 0));
      return;
    }
    this.takeValue((text) => this.callbacks.onTextInput(text, 0));
  }

  /** Hands a mirrored edit to the editor; `replaceSelection` takes the common case. */
  private deliver(input: MirroredInput | null, replaceSelection: (text: string) => void): void {
    if (input === null) return;
    switch (input.kind) {
      case 'selection':
        replaceSelection(input.text);
        break;
      case 'before-caret':
        this.callbacks.onTextInput(input.text, input.count);
        break;
      case 'range':
        this.callbacks.onReplaceRange?.(input.from, input.to, input.text);
        break;
    }
  }

  private takeValue(deliver: (text: string) => void): void {
    const value = this.element.value;
    if (value === '') return;
    this.element.value = '';
    deliver(value);
  }

  /** Compares the context with the area's new value and reports the difference. */
  private takeContextInput(): void {
    const held = this.context ?? '';
    const value = this.element.value;
    let prefix = 0;
    const limit = Math.min(held.length, value.length);
    while (prefix < limit && held.charCodeAt(prefix) === value.charCodeAt(prefix)) prefix++;
    if (prefix > 0 && isHighSurrogate(held.charCodeAt(prefix - 1))) prefix--;
    this.context = value;
    const replaced = held.length - prefix;
    const inserted = value.slice(prefix);
    if (replaced === 0 && inserted === '') return;
    this.callbacks.onTextInput(inserted, replaced);
  }

  private onCompositionStart(): void {
    this.composing = true;
    this.host.dataset.composing = '';
    this.callbacks.onCompositionStart?.();
  }

  private onCompositionEnd(): void {
    this.composing = false;
    this.compositionJustEnded = true;
    delete this.host.dataset.composing;
    this.compositionBox.reset();
    if (this.context !== null) {
      this.takeContextInput();
      return;
    }
    if (this.mirror?.active) {
      this.deliver(this.mirror.take(), (text) => this.callbacks.onCompositionEnd(text));
      return;
    }
    this.takeValue((text) => this.callbacks.onCompositionEnd(text));
  }

  private onPaste(e: ClipboardEvent): void {
    e.preventDefault();
    const data = e.clipboardData;
    if (!data) return;
    if (this.callbacks.onPasteImage) {
      for (const item of Array.from(data.items)) {
        if (item.kind === 'file' && item.type.startsWith('image/')) {
          const file = item.getAsFile();
          if (file) {
            this.callbacks.onPasteImage(file);
            return;
          }
        }
      }
    }
    const text = data.getData('text/plain');
    if (text) this.callbacks.onPaste(text);
  }

  /**
   * Copy and cut put the selection on the event's clipboard. A cut removes
   * the selection only once the text is on the clipboard: where the event
   * carries no clipboard, or writing to it fails, nothing is removed.
   */
  private onClipboard(e: ClipboardEvent, action: 'copy' | 'cut'): void {
    const text = this.callbacks.onCopy();
    if (text === null) return;
    // Nothing is removed and nothing copied; the hidden area's own cut would take its placeholder text instead.
    e.preventDefault();
    if (!e.clipboardData) return;
    try {
      e.clipboardData.setData('text/plain', text);
    } catch {
      return;
    }
    if (action === 'cut') this.callbacks.onCut();
  }

  destroy(): void {
    for (const remove of this.removers.splice(0)) remove();
    delete this.host.dataset.composing;
    this.element.remove();
  }
}
