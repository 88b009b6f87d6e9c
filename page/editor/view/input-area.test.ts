// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import type { InputBridgeCallbacks } from './input-area';
import { InputBridge } from './input-area';
import { parseCaret } from '../model/caret-notation';

let log: string[];
let host: HTMLElement;

function bridge(contextMode = false): InputBridge {
  const callbacks: InputBridgeCallbacks = {
    onKeyDown: (e) => log.push(`key:${e.key}`),
    onTextInput: (text, replaceBefore) => log.push(`text:${text}:${replaceBefore}`),
    onCompositionEnd: (text) => log.push(`composed:${text}`),
    onReplaceRange: (from, to, text) => log.push(`range:${from.line}.${from.col}-${to.line}.${to.col}:${text}`),
    onPaste: (text) => log.push(`paste:${text}`),
    onPasteImage: (file) => log.push(`image:${file.name}`),
    onCopy: () => 'copied',
    onCut: () => (log.push('cut'), 'copied'),
    onFocusChange: (focused) => log.push(`focus:${focused}`),
  };
  return new InputBridge(host, callbacks, { contextMode });
}

function input(area: HTMLTextAreaElement, value: string, init: InputEventInit = {}): void {
  area.value = value;
  area.dispatchEvent(new InputEvent('input', { bubbles: true, ...init }));
}

beforeEach(() => {
  log = [];
  document.body.replaceChildren();
  host = document.createElement('div');
  document.body.appendChild(host);
});

describe('InputBridge', () => {
  it('delivers typed text once and empties the area', () => {
    const b = bridge();
    input(b.element, 'a');
    expect(log).toEqual(['text:a:0']);
    expect(b.element.value).toBe('');
  });

  it('holds text back during a composition and gives it at its end', () => {
    const b = bridge();
    b.element.dispatchEvent(new CompositionEvent('compositionstart'));
    expect(host.dataset.composing).toBe('');
    input(b.element, 'に', { isComposing: true });
    b.element.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', keyCode: 229, isComposing: true } as KeyboardEventInit));
    input(b.element, '日本', { isComposing: true });
    b.element.dispatchEvent(new CompositionEvent('compositionend', { data: '日本' }));
    expect(log).toEqual(['composed:日本']);
    expect(host.dataset.composing).toBeUndefined();
  });

  it('lets no key press of a composition break the line or reach the editor, even after its end', () => {
    const b = bridge();
    b.element.dispatchEvent(new CompositionEvent('compositionstart'));
    b.element.value = 'x';
    b.element.dispatchEvent(new CompositionEvent('compositionend'));
    // The committing Enter, as some engines send it after composition end.
    b.element.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', keyCode: 229 } as KeyboardEventInit));
    const lineBreak = new InputEvent('beforeinput', { inputType: 'insertLineBreak', cancelable: true });
    b.element.dispatchEvent(lineBreak);
    expect(lineBreak.defaultPrevented).toBe(true);
    b.element.dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter' }));
    // An ordinary Enter afterwards is a key again.
    b.element.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', keyCode: 13 } as KeyboardEventInit));
    expect(log).toEqual(['composed:x', 'key:Enter']);
  });

  it.each([
    ['deleteContentBackward', 'key:Backspace'],
    ['deleteContentForward', 'key:Delete'],
    ['insertParagraph', 'key:Enter'],
  ])('turns the soft keyboard input %s into a key', (inputType, expected) => {
    const b = bridge();
    const e = new InputEvent('beforeinput', { inputType, cancelable: true });
    b.element.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
    expect(log).toEqual([expected]);
  });

  it('replaces exactly the corrected columns before the caret in context mode', () => {
    const b = bridge(true);
    b.syncContext('hello wrld', 10);
    expect(b.element.value).toBe('hello wrld');
    input(b.element, 'hello world');
    expect(log).toEqual(['text:orld:3']);
    // The context now holds the corrected text; a deletion inserts nothing.
    input(b.element, 'hello worl');
    expect(log[1]).toBe('text::1');
    b.syncContext('x', null);
    expect(b.element.value).toBe('');
  });

  it('keeps only the last 256 code units before the caret as context, never half a pair', () => {
    const b = bridge(true);
    // 256 units back from the caret falls on the second half of a pair.
    const line = '😀'.repeat(200) + 'a';
    b.syncContext(line, line.length);
    expect(b.element.value.length).toBe(255);
    expect(line.endsWith(b.element.value)).toBe(true);
    expect(b.element.value.codePointAt(0)).toBe(0x1f600);
  });

  it('removes the cut selection only after its text went onto the clipboard', () => {
    const b = bridge();
    const written: string[] = [];
    const clipboard = (setData: (type: string, text: string) => void) => ({ setData }) as unknown as DataTransfer;
    const cut = (data: DataTransfer | null) => {
      const e = new Event('cut', { cancelable: true }) as ClipboardEvent;
      Object.defineProperty(e, 'clipboardData', { value: data });
      b.element.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(cut(null)).toBe(true);
    expect(
      cut(
        clipboard(() => {
          throw new Error('clipboard refused');
        }),
      ),
    ).toBe(true);
    expect(log).toEqual([]);
    cut(clipboard((type, text) => written.push(`${type}:${text}`)));
    expect([written, log]).toEqual([['text/plain:copied'], ['cut']]);
  });

  describe('with the text shown to assistive technology', () => {
    function shown(b: InputBridge, marked: string): void {
      const { text, selection } = parseCaret(marked);
      const lines = text.split('\n');
      b.syncText({ lineCount: lines.length, getLineText: (i) => lines[i] }, selection);
    }

    /** What a text field does natively: `[from, to)` becomes `text`, the caret lands at `caret` (default: after it), an input follows. */
    function edit(area: HTMLTextAreaElement, from: number, to: number, text: string, caret = from + text.length, init: InputEventInit = {}): void {
      area.value = area.value.slice(0, from) + text + area.value.slice(to);
      area.setSelectionRange(caret, caret);
      area.dispatchEvent(new InputEvent('input', { bubbles: true, data: text, ...init }));
    }

    function type(area: HTMLTextAreaElement, text: string, init: InputEventInit = {}): void {
      edit(area, area.selectionStart, area.selectionEnd, text, undefined, init);
    }

    it('reports typing as an edit at the selection and keeps the text', () => {
      const b = bridge();
      shown(b, 'one\ntw|o');
      expect(b.element.value).toBe('one\ntwo');
      expect([b.element.selectionStart, b.element.selectionEnd]).toEqual([6, 6]);
      type(b.element, 'x');
      type(b.element, 'y');
      expect(log).toEqual(['text:x:0', 'text:y:0']);
      expect(b.element.value).toBe('one\ntwxyo');
    });

    it('reports a correction before the caret by its length, and an edit elsewhere by its range', () => {
      const b = bridge();
      shown(b, 'one\nhello wrld|');
      edit(b.element, 10, 14, 'world');
      edit(b.element, 0, 3, 'ONE', 15);
      // The second edit reaches from the first line to the caret: a range.
      expect(log).toEqual(['text:orld:3', 'range:0.0-1.11:ONE\nhello world']);
    });

    it('leaves the area alone while a composition runs and reads the composed text at its end', () => {
      const b = bridge();
      shown(b, 'ab|');
      b.element.dispatchEvent(new CompositionEvent('compositionstart'));
      type(b.element, 'に', { isComposing: true });
      // A drawing during the composition may not take the area's text away.
      shown(b, 'ab|');
      expect(b.element.value).toBe('abに');
      b.element.value = 'ab日本';
      b.element.dispatchEvent(new CompositionEvent('compositionend', { data: '日本' }));
      expect(log).toEqual(['composed:日本']);
      shown(b, 'ab日本|');
      expect(b.element.value).toBe('ab日本');
    });
  });
});
