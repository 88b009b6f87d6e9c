import { describe, expect, it } from 'vitest';
import { editorWith, keyEvent, play, shown } from './editor-driver';

// (text with caret, inputs) -> text with caret. "|" is the caret (head),
// "^" the anchor of a selection; an input starting with '"' is typed text.
type Case = [string, string[], string];

function check(cases: Case[], marks?: { head: string; anchor: string }): void {
  for (const [before, inputs, after] of cases) {
    const editor = editorWith(before, {}, marks);
    play(editor, inputs);
    expect(shown(editor, marks), `${JSON.stringify(before)} + ${inputs.join(' ')}`).toBe(after);
  }
}

describe('smart Enter', () => {
  it('continues and ends lists, tasks and quotes', () => {
    check([
      ['- [x] done|', ['Enter'], '- [x] done\n- [ ] |'],
      ['- [ ] |', ['Enter'], '|'],
      ['  - [ ] a|', ['Enter'], '  - [ ] a\n  - [ ] |'],
      ['9. x|', ['Enter'], '9. x\n10. |'],
      ['  09.  x|', ['Enter'], '  09.  x\n  10.  |'],
      ['1. |', ['Enter'], '|'],
      ['>quote|', ['Enter'], '>quote\n> |'],
      ['> > deep|', ['Enter'], '> > deep\n> > |'],
      ['> |', ['Enter'], '|'],
      ['* item|', ['Enter'], '* item\n* |'],
      ['- a|b', ['Enter'], '- a\n- |b'],
      ['|- a', ['Enter'], '\n|- a'],
      ['plain|', ['Enter'], 'plain\n|'],
      ['- - -|', ['Enter'], '- - -\n|'],
      ['^abc|', ['Enter'], '\n|'],
    ]);
  });

  it('treats list markers inside a fenced code block as plain text', () => {
    check([
      ['```\n- x|\n```', ['Enter'], '```\n- x\n|\n```'],
      ['```\n1. x|\n```', ['Enter'], '```\n1. x\n|\n```'],
      ['~~~\n> q|\n~~~', ['Enter'], '~~~\n> q\n|\n~~~'],
      ['```\n- x|\n```', ['Tab'], '```\n- x  |\n```'],
    ]);
  });

  it('moves through table rows and adds a row at the end', () => {
    const marks = { head: '@', anchor: '^' };
    check(
      [
        ['| a | b |@\n| --- | --- |\n| c | d |', ['Enter'], '| a | b |\n| --- | --- |\n| @c | d |'],
        ['| a | b |\n| --- | --- |\n| c@ | d |\n| e | f |', ['Enter'], '| a | b |\n| --- | --- |\n| c | d |\n| @e | f |'],
        ['| a | b |\n| --- | --- |\n| c | d |@', ['Enter'], '| a | b |\n| --- | --- |\n| c | d |\n| @    |     |'],
        // The delimiter is the text's last line: the wanted row does not exist.
        ['| a | b |@\n| --- | --- |', ['Enter'], '| a | b |\n| @--- | --- |'],
        ['| a | b |\n| --- | ---@ |', ['Enter'], '| a | b |\n| --- | ---\n@ |'],
      ],
      marks,
    );
  });

  it('leaves a table on Enter in an empty last row, taking that row away', () => {
    const marks = { head: '@', anchor: '^' };
    check(
      [
        ['| a | b |\n| --- | --- |\n| c | d |\n| @    |     |', ['Enter'], '| a | b |\n| --- | --- |\n| c | d |\n@'],
        ['| a | b |\n| --- | --- |\n| c | d |@', ['Enter', 'Enter', '"x'], '| a | b |\n| --- | --- |\n| c | d |\nx@'],
        ['| a | b |\n| --- | --- |\n| c | d |\n|     | @   |\nnext', ['Enter'], '| a | b |\n| --- | --- |\n| c | d |\n@\nnext'],
        // Only the last row is a way out; an empty row above it moves on.
        ['| a | b |\n| --- | --- |\n| @  |   |\n| e | f |', ['Enter'], '| a | b |\n| --- | --- |\n|   |   |\n| @e | f |'],
        ['| a | b |\n| --- | --- |\n| e |   @|', ['Enter'], '| a | b |\n| --- | --- |\n| e |   |\n| @    |     |'],
      ],
      marks,
    );
  });
});

describe('smart Tab', () => {
  it('indents list lines, outdents, and otherwise inserts two spaces', () => {
    check([
      ['- a|', ['Tab'], '  - a|'],
      ['1. a|', ['Tab'], '  1. a|'],
      ['- [ ] a|', ['Tab'], '  - [ ] a|'],
      ['  - a|', ['Shift+Tab'], '- a|'],
      ['\tx|', ['Shift+Tab'], 'x|'],
      ['   x|', ['Shift+Tab'], ' x|'],
      ['x|', ['Shift+Tab'], 'x|'],
      ['ab|c', ['Tab'], 'ab  |c'],
      ['a^bc|d', ['Tab'], 'a  |d'],
      ['- - -|', ['Tab'], '- - -  |'],
    ]);
  });

  it('moves between table cells and falls back at the ends', () => {
    const marks = { head: '@', anchor: '^' };
    check(
      [
        ['| a@ | bb |\n| --- | --- |\n| c | d |', ['Tab'], '| a | bb@ |\n| --- | --- |\n| c | d |'],
        ['| a | bb@ |\n| --- | --- |\n| c | d |', ['Tab'], '| a | bb |\n| --- | --- |\n| c@ | d |'],
        ['| a | bb |\n| --- | --- |\n| c@ | d |', ['Shift+Tab'], '| a | bb@ |\n| --- | --- |\n| c | d |'],
        ['| a | b |\n| --- | --- |\n| c | d@ |', ['Tab'], '| a | b |\n| --- | --- |\n| c | d  @ |'],
        ['  | a@ | b |\n| --- | --- |', ['Shift+Tab'], '| a@ | b |\n| --- | --- |'],
        // An empty cell takes its text where it starts, after the padding space.
        ['| a | b@ |\n| --- | --- |\n|     |     |', ['Tab', '"Lyon'], '| a | b |\n| --- | --- |\n| Lyon@    |     |'],
        ['| a@ | |\n| --- | --- |', ['Tab', '"x'], '| a | x@|\n| --- | --- |'],
        ['| a@ ||\n| --- | --- |', ['Tab', '"x'], '| a |x@|\n| --- | --- |'],
      ],
      marks,
    );
  });
});

describe('deleting and moving by code points', () => {
  it('never leaves half of a surrogate pair', () => {
    check([
      ['a😀|b', ['Backspace'], 'a|b'],
      ['a|😀b', ['Delete'], 'a|b'],
      ['a|😀b', ['ArrowRight'], 'a😀|b'],
      ['a😀|b', ['ArrowLeft'], 'a|😀b'],
      ['a😀|b', ['Shift+ArrowLeft'], 'a|😀^b'],
      ['ab|c\n😀x', ['ArrowDown'], 'abc\n😀|x'],
      ['a|bc\n😀x', ['ArrowDown'], 'abc\n|😀x'],
      ['x\n|y', ['Backspace'], 'x|y'],
      ['x|\ny', ['Delete'], 'x|y'],
      ['|x', ['Backspace'], '|x'],
      ['x|', ['Delete'], 'x|'],
      ['one two  |', ['Ctrl+Backspace'], 'one |'],
      ['one two|', ['Meta+Backspace'], '|'],
      ['a^bc|d', ['Backspace'], 'a|d'],
    ]);
  });

  it('moves by words, lines and text ends with modifiers', () => {
    check([
      ['one two|', ['Alt+ArrowLeft'], 'one |two'],
      ['one |two', ['Ctrl+ArrowLeft'], '|one two'],
      ['a\n|b', ['Alt+ArrowLeft'], 'a|\nb'],
      ['|one two', ['Ctrl+ArrowRight'], 'one| two'],
      ['one| two', ['Alt+ArrowRight'], 'one two|'],
      ['a|\nb', ['Alt+ArrowRight'], 'a\n|b'],
      ['ab|c\nd', ['Meta+ArrowLeft'], '|abc\nd'],
      ['ab|c\nd', ['Meta+ArrowRight'], 'abc|\nd'],
      ['ab\ncd|', ['Meta+ArrowUp'], '|ab\ncd'],
      ['a|b\ncd', ['Meta+ArrowDown'], 'ab\ncd|'],
      ['a|b\ncd', ['Shift+Meta+ArrowDown'], 'a^b\ncd|'],
      ['abc|', ['Home'], '|abc'],
      ['|abc', ['End'], 'abc|'],
      ['|abc', ['Shift+End'], '^abc|'],
      ['ab\nc|d', ['Ctrl+Home'], '|ab\ncd'],
      ['a|b\ncd', ['Ctrl+End'], 'ab\ncd|'],
      ['a|b\ncd', ['Shift+Ctrl+End'], 'a^b\ncd|'],
      ['ab\nc|d', ['Meta+Home'], '|ab\ncd'],
    ]);
  });

  it('moves the caret a page with PageUp and PageDown, and to the text ends from the first and last page', () => {
    // Without a drawn view a page is twenty lines.
    const lines = Array.from({ length: 30 }, (_, i) => `line ${i}`);
    const at = (line: number, col: number, anchor?: [number, number]): string => {
      const marked = lines.map((text, i) => {
        let out = text;
        if (i === line) out = out.slice(0, col) + '|' + out.slice(col);
        if (anchor && i === anchor[0]) out = out.slice(0, anchor[1]) + '^' + out.slice(anchor[1]);
        return out;
      });
      return marked.join('\n');
    };
    check([
      [at(2, 3), ['PageDown'], at(22, 3)],
      [at(22, 3), ['PageDown'], at(29, 3)],
      [at(29, 3), ['PageDown'], at(29, 7)],
      [at(25, 1), ['PageUp'], at(5, 1)],
      [at(5, 1), ['PageUp'], at(0, 1)],
      [at(0, 1), ['PageUp'], at(0, 0)],
      [at(2, 3), ['Shift+PageDown'], at(22, 3, [2, 3])],
    ]);
  });
});

describe('headings in the hybrid view', () => {
  it('turns a heading into a paragraph on Backspace at the start of its text, and stops Home there first', () => {
    check([
      ['### |Sub heading', ['Backspace'], '|Sub heading'],
      ['one\n## Title|', ['Home', 'Backspace'], 'one\n|Title'],
      ['one\n## Title|', ['Home', 'Home', 'Backspace'], 'one|## Title'],
      ['## Ti|tle', ['Home', 'Home'], '|## Title'],
      ['### | x', ['Backspace'], '|x'],
      // Inside the marker the keys act on the marker: the level changes.
      ['###| x', ['Backspace'], '##| x'],
      ['|## x', ['"#'], '#|## x'],
      ['## |', ['Backspace'], '|'],
      ['#Title|', ['Home'], '|#Title'],
      ['```\n## |x\n```', ['Backspace'], '```\n##|x\n```'],
    ]);
  });

  it('leaves the marker to ordinary keys in the source view', () => {
    const editor = editorWith('## |Title', { viewMode: 'source' });
    play(editor, ['Backspace']);
    expect(shown(editor)).toBe('##|Title');
    play(editor, ['End', 'Home']);
    expect(shown(editor)).toBe('|##Title');
  });
});

describe('typing, wrapping and markers', () => {
  it('wraps a selection in the typed character and keeps it selected', () => {
    check([
      ['^word|', ['"*'], '*^word|*'],
      ['|word^', ['"_'], '_|word^_'],
      ['^word|', ['"['], '[^word|]'],
      ['^word|', ['"('], '(^word|)'],
      ['^a\nb|', ['"`'], '`^a\nb|`'],
      ['x|', ['"('], 'x(|'],
      ['^word|', ['"x'], 'x|'],
    ]);
  });

  it('toggles markers with the platform modifier', () => {
    check([
      ['|', ['Ctrl+B'], '**|**'],
      ['^word|', ['Ctrl+B'], '**word**|'],
      ['^**word**|', ['Ctrl+B'], 'word|'],
      ['^w|', ['Ctrl+I'], '*w*|'],
      ['^w|', ['Ctrl+E'], '`w`|'],
      ['^w|', ['Ctrl+Shift+X'], '~~w~~|'],
      ['^w|', ['Ctrl+Shift+H'], '==w==|'],
      ['^w|', ['Meta+B'], '^w|'],
      ['a|b', ['Ctrl+A'], '^ab|'],
    ]);
  });

  it('inserts links', () => {
    const marks = { head: '@', anchor: '^' };
    const link = (before: string, after: string): void => {
      const editor = editorWith(before, {}, marks);
      editor.insertMarkdownLink();
      expect(shown(editor, marks)).toBe(after);
    };
    link('a@', 'a[@](url)');
    link('^https://x.org@', '[@](https://x.org)');
    link('^note@', '[note](@url)');
  });

  it('pastes a web address over a one-line selection as a link', () => {
    const paste = (before: string, text: string, after: string): void => {
      const editor = editorWith(before);
      editor.handlePaste(text);
      expect(shown(editor)).toBe(after);
    };
    paste('^word|', 'https://x.org ', '[word](https://x.org)|');
    paste('^a\nb|', 'https://x.org', 'https://x.org|');
    paste('a|', 'l1\r\nl2', 'al1\nl2|');
  });
});

describe('key dispatch', () => {
  it('prevents the default only for handled keys', () => {
    const editor = editorWith('a|');
    const enter = keyEvent('Enter');
    expect(editor.handleKeyDown(enter)).toBe(true);
    expect(enter.defaultPrevented).toBe(true);
    const copy = keyEvent('Ctrl+C');
    expect(editor.handleKeyDown(copy)).toBe(false);
    expect(copy.defaultPrevented).toBe(false);
  });

  it('leaves keys of a composition alone', () => {
    const editor = editorWith('a|');
    expect(editor.handleKeyDown({ ...keyEvent('Enter'), isComposing: true })).toBe(false);
    expect(editor.handleKeyDown({ ...keyEvent('Enter'), keyCode: 229 })).toBe(false);
    expect(editor.getText()).toBe('a');
  });

  it('uses only the platform modifier for shortcuts', () => {
    const apple = editorWith('^w|', { keyPlatform: 'apple' });
    play(apple, ['Ctrl+B']);
    expect(shown(apple)).toBe('^w|');
    play(apple, ['Meta+B']);
    expect(shown(apple)).toBe('**w**|');
    play(apple, ['Meta+Z']);
    expect(shown(apple)).toBe('^w|');
  });

  it('gives Ctrl+N and Ctrl+P to a menu only while it is open', () => {
    const editor = editorWith('|');
    const ctrlN = keyEvent('Ctrl+N');
    expect(editor.handleKeyDown(ctrlN)).toBe(false);
    expect(ctrlN.defaultPrevented).toBe(false);
    play(editor, ['"/']);
    expect(editor.getSnapshot().slash.open).toBe(true);
    expect(editor.handleKeyDown(keyEvent('Ctrl+N'))).toBe(true);
    expect(editor.getSnapshot().slash.selectedIndex).toBe(1);
    play(editor, ['Ctrl+P', 'Ctrl+P']);
    expect(editor.getSnapshot().slash.selectedIndex).toBe(editor.getSnapshot().slash.items.length - 1);
    play(editor, ['Escape']);
    expect(editor.getSnapshot().slash.open).toBe(false);
    expect(editor.handleKeyDown(keyEvent('Ctrl+P'))).toBe(false);
  });
});
