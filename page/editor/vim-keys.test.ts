import { describe, expect, it } from 'vitest';
import { keyEvent, shown } from './editor-driver';
import type { EditorOptions } from './editor';
import type { VimMode } from './commands/vim-port';
import { playVim, vimEditorWith } from './vim-driver';

// (text with caret, keys, expected text with caret, mode afterwards). "|" is
// the caret (head), "^" the anchor of a selection; keys are written as in
// vim's documentation ("d3w", "ciwx<Esc>", "<C-r>").
type Case = [string, string, string, VimMode?];

function check(cases: Case[], options: EditorOptions = {}): void {
  for (const [before, keys, after, mode = 'normal'] of cases) {
    const editor = vimEditorWith(before, options);
    playVim(editor, keys);
    expect([shown(editor), editor.getVimMode()], `${JSON.stringify(before)} + ${keys}`).toEqual([after, mode]);
  }
}

describe('vim motions', () => {
  it('moves by words, big words and word ends', () => {
    check([
      ['|one two three', 'w', 'one |two three'],
      ['|one two three', '2w', 'one two |three'],
      ['one |two three', 'b', '|one two three'],
      ['|one two', 'e', 'on|e two'],
      ['|a.b c', 'w', 'a|.b c'],
      ['|a.b c', 'W', 'a.b |c'],
      ['|a.b c', 'E', 'a.|b c'],
      ['a.b |c', 'B', '|a.b c'],
      ['one |two\n  three', 'w', 'one two\n  |three'],
      ['one\n\n|two', 'b', 'one\n|\ntwo'],
      ['one\n|\ntwo', 'w', 'one\n\n|two'],
      ['|one', 'w', 'on|e'],
      ['|café au', 'w', 'café |au'],
    ]);
  });

  it('moves along and between lines, keeping the column through short lines', () => {
    check([
      ['ab|c', '0', '|abc'],
      ['ab|c', '<Home>', '|abc'],
      ['  a|bc', '^', '  |abc'],
      ['|abc', '$', 'ab|c'],
      ['|abc', '<End>', 'ab|c'],
      ['|abc', '5l', 'ab|c'],
      ['ab|c', '5h', '|abc'],
      ['|abc', '<Right>', 'a|bc'],
      ['a|bc\nd\nefg', 'jj', 'abc\nd\ne|fg'],
      ['abc\nd\ne|fg', '2k', 'a|bc\nd\nefg'],
      ['|abc\nd\nefgh', '$jj', 'abc\nd\nefg|h'],
      ['a|bc\nd', 'gj', 'abc\n|d'],
      ['|a\nb', '<Down>', 'a\n|b'],
      ['|a\n  b', '<CR>', 'a\n  |b'],
    ]);
  });

  it('goes to lines: a count before G names the line, 1G the first', () => {
    check([
      ['|a\nb\nc', 'G', 'a\nb\n|c'],
      ['a\nb\n|c', '1G', '|a\nb\nc'],
      ['|a\n  b\nc', '2G', 'a\n  |b\nc'],
      ['|a\nb\nc', '9G', 'a\nb\n|c'],
      ['a\nb\n|c', 'gg', '|a\nb\nc'],
      ['|a\nb\nc\nd\ne', '5gg', 'a\nb\nc\nd\n|e'],
    ]);
  });

  it('moves by paragraphs', () => {
    check([
      ['|a\nb\n\nc\n\nd', '}', 'a\nb\n|\nc\n\nd'],
      ['|a\nb\n\nc\n\nd', '2}', 'a\nb\n\nc\n|\nd'],
      ['a\nb\n\nc\n\n|d', '{', 'a\nb\n\nc\n|\nd'],
      ['a\nb\n\nc\n|\nd', '{', 'a\nb\n|\nc\n\nd'],
      ['a\n|b', '{', '|a\nb'],
    ]);
  });

  it('finds characters in the line and repeats the find', () => {
    check([
      ['|a-b-c', 'f-', 'a|-b-c'],
      ['|a-b-c', '2f-', 'a-b|-c'],
      ['|a-b-c', 'f-;', 'a-b|-c'],
      // "t" looks from two characters on, so it moves past a character it stands in front of.
      ['|a-b-c', 't-', 'a-|b-c'],
      ['|aa-b-c', 't-;', 'aa-|b-c'],
      ['a-b-|c', 'F-', 'a-b|-c'],
      ['a-b-|c', 'T-', 'a-|b-c'],
      ['a-b-|c', 'F-,', 'a-b|-c'],
      ['a-|b-c', 'f-,', 'a|-b-c'],
      ['|abc', 'fz', '|abc'],
    ]);
  });
});

describe('vim operators', () => {
  it('deletes, changes and yanks over motions', () => {
    check([
      ['|one two three', 'dw', '|two three'],
      ['|a b c d', 'd3w', '|d'],
      ['|a b c d', '3dw', '|d'],
      ['one |two three', 'de', 'one | three'],
      ['one |two three', 'db', '|two three'],
      ['a|bc', 'd$', '|a'],
      ['a|bc', 'd0', '|bc'],
      ['ab|c', 'dl', 'a|b'],
      ['a|bcxde', 'dfx', 'a|de'],
      ['a|bcxde', 'dtx', 'a|xde'],
      ['axbc|de', 'dFx', 'a|de'],
      ['axbc|de', 'dTx', 'ax|de'],
      ['|abc', 'dfz', '|abc'],
      ['|abc', 'dz', '|abc'],
      // The last word of a line: the range stops at the line's end.
      ['hello |world\nnext', 'dw', 'hello| \nnext'],
      ['one |two three', 'cwbye<Esc>', 'one by|e three'],
      ['one |two three', 'cebye<Esc>', 'one by|e three'],
      ['one |two', 'c$x', 'one x|', 'insert'],
      ['a|bc', 'D', '|a'],
      ['a|bc', 'Cx', 'ax|', 'insert'],
      ['a\nb\n|c', 'dgg', '|'],
      ['|a\nb\nc', 'dG', '|'],
    ]);
  });

  it('deletes and changes whole lines', () => {
    check([
      ['|a\nb\nc', 'dd', '|b\nc'],
      ['a\nb\n|c', 'dd', 'a\n|b'],
      ['|only', 'dd', '|'],
      ['|a\nb\nc\nd', '3dd', '|d'],
      ['|a\nb\nc\nd', 'd3d', '|d'],
      ['a\n|b\n  c', 'dd', 'a\n  |c'],
      ['|a\nb\nc', 'dj', '|c'],
      ['a\nb\n|c', 'dk', '|a'],
      ['a\n|b\nc', 'cjx<Esc>', 'a\n|x'],
      ['a\n|b\nc', 'ccx<Esc>', 'a\n|x\nc'],
      ['a\n|b\n\nc', 'd}', 'a\n|c'],
    ]);
  });

  it('indents and outdents lines', () => {
    check([
      ['a\n|b', '>>', 'a\n  |b'],
      ['  |a', '<<', '|a'],
      ['\t|a', '<<', '|a'],
      ['|a', '<<', '|a'],
      ['1\n2\n3\n4\n|5', '>k', '1\n2\n3\n  |4\n  5'],
      ['|a\nb\nc', '2>>', '  |a\n  b\nc'],
      ['|a\n\nb', '>ip', '  |a\n\nb'],
    ]);
  });
});

describe('vim text objects', () => {
  it('takes words, quotes, brackets and paragraphs', () => {
    check([
      ['hello |world', 'ciw', 'hello |', 'insert'],
      ['hello |world', 'daw', 'hell|o'],
      ['|one two', 'daw', '|two'],
      ['one|  two', 'diw', 'one|two'],
      ['f(a(|b)c)', 'di(', 'f(a(|)c)'],
      ['f(|a(b)c)', 'di(', 'f(|)'],
      ['f(|a(b)c)', 'da)', '|f'],
      ['x [|a] y', 'di]', 'x [|] y'],
      ['say |"hi" now', 'di"', 'say "|" now'],
      ['say "h|i" now', 'da"', 'say | now'],
      ['say "hi|" now', 'di"', 'say "|" now'],
      ['a|b "x"', 'ci"', 'ab "|"', 'insert'],
      ['say |hi now', 'ci"', 'say |hi now'],
      ['**b|old**', 'di*', '**|**'],
      ['a\n|b\n\nc', 'dap', '|c'],
      ['a\n|b\n\nc', 'dip', '|\nc'],
      ['|', 'diw', '|'],
      ['x `c|ode` y', 'yi`P', 'x `cod|ecode` y'],
    ]);
  });
});

describe('vim counts', () => {
  it('repeats commands and motions by the count typed before them', () => {
    check([
      ['|abcdef', '3x', '|def'],
      ['|ab', '5x', '|'],
      ['ab|c', 'X', 'a|c'],
      ['abc|d', '2X', 'a|d'],
      ['|x', 'X', '|x'],
      ['|', 'x', '|'],
      ['|a\nb\nc', '3J', 'a b| c'],
      ['|a\n   b', 'J', 'a| b'],
      ['|a\n\nb', 'J', '|a\nb'],
      ['|a', 'yy3p', 'a\n|a\na\na'],
      ['|ab', '10rx', '|xb'],
      ['|a b c d e f g h', '2d3w', '|g h'],
      ['|1\n2\n3\n4\n5\n6\n7', '2d3d', '|7'],
      ['|a\nb\nc', '2y2yP', '|a\nb\nc\na\nb\nc'],
    ]);
  });
});

describe('vim visual modes', () => {
  it('extends the selection by motions and applies an operator to it', () => {
    check([
      ['ab|c', 'vh', 'a|b^c', 'visual'],
      ['|abc\ndef', 'Vj', '^abc\nde|f', 'visual-line'],
      ['|abc def', 'vlld', '| def'],
      ['|abc def', 'vex', '| def'],
      ['|abc def', 'vec', '| def', 'insert'],
      ['|abc def', 'vf d', '|def'],
      ['a\n|b\nc\nd', 'Vjd', 'a\n|d'],
      ['a\n|b\nc', 'Vcx<Esc>', 'a\n|x\nc'],
      ['1\n|2\n3\n4\n5', 'Vjj>', '1\n  |2\n  3\n  4\n5'],
      ['|abc', 'vl<Esc>', 'a|bc'],
      ['|abc', 'vlv', 'a|bc'],
      ['|ab', 'vlV', '^a|b', 'visual-line'],
      ['a\nb\n|c', 'Vggd', '|'],
    ]);
  });
});

describe('vim register', () => {
  it('puts what was deleted or yanked, line-wise or character-wise', () => {
    check([
      ['|a\nb', 'yyp', 'a\n|a\nb'],
      ['a\n|b', 'yyP', 'a\n|b\nb'],
      ['|a\nb\nc', 'ddp', 'b\n|a\nc'],
      ['|ab', 'xp', 'b|a'],
      ['|abc', 'p', '|abc'],
      ['|a b', 'dwP', 'a| b'],
      ['|abc', 'vlyP', 'a|babc'],
      ['|abc', 'yl$p', 'abc|a'],
      ['|', 'Y', '|'],
      ['|ab\ncd', 'v$y$p', 'aba|b\ncd'],
    ]);
  });
});

describe('vim repeat and undo', () => {
  it('repeats the last committed change with "."', () => {
    check([
      ['|abc\ndef', 'xj.', 'bc\n|ef'],
      ['|abc', 'xu.', '|bc'],
      ['|a\nb\nc\nd', 'dd.', '|c\nd'],
      ['|a b c', 'dw.', '|c'],
      ['|abc', 'rxl.', 'x|xc'],
      ['|a-b-c-d', 'df-.', '|c-d'],
      ['|a\nb', '>>j.', '  a\n  |b'],
      ['|abc', 'x3l.', '|b'],
      // Only the keys are repeated: "." after "cw" leaves the change open.
      ['|one two', 'cwx<Esc>w.', 'x |', 'insert'],
    ]);
  });

  it('undoes a change with what was typed after it in one step', () => {
    check([
      ['|', 'iabc<Esc>', 'ab|c'],
      ['|', 'iabc<Esc>u', '|'],
      ['|hello', 'sxy<Esc>u', '|hello'],
      ['hello |world', 'ciwthere<Esc>u', 'hello |world'],
      ['|a\nb', 'ddu', '|a\nb'],
      ['|a', 'ox<Esc>u', '|a'],
      ['|abc', 'xu<C-r>', '|bc'],
      ['|abc', 'xxx2u', '|bc'],
      ['|ab', 'Rxy<Esc>u', 'x|b'],
    ]);
  });
});

describe('vim insert, replace and search modes', () => {
  it('enters insert mode where each command says', () => {
    check([
      ['a|bc', 'a', 'ab|c', 'insert'],
      ['|', 'a', '|', 'insert'],
      ['a|bc', 'A', 'abc|', 'insert'],
      ['  a|b', 'I', '  |ab', 'insert'],
      ['  - a|b', 'ox', '  - ab\nx|', 'insert'],
      ['a|b\nc', 'Ox<Esc>', '|x\nab\nc'],
      ['a|b', 'ix<Esc>', 'a|xb'],
    ]);
  });

  it('overtypes in replace mode, appending at the line end', () => {
    check([
      ['|abc', 'Rxy', 'xy|c', 'replace'],
      ['|abc', 'Rxy<Esc>', 'xy|c'],
      ['a|b', 'Rxyz<Esc>', 'axy|z'],
      ['a|b', 'R<BS><CR>x', 'ax|', 'replace'],
    ]);
  });

  it('searches forward with wrapping, and repeats with n and N', () => {
    check([
      ['|x Foo foo FOO', '/Foo<CR>', 'x |Foo foo FOO'],
      ['|x Foo foo FOO', '/Foo<CR>n', 'x |Foo foo FOO'],
      ['|x Foo foo FOO', '/foo<CR>n', 'x Foo |foo FOO'],
      ['|x Foo foo FOO', '/foo<CR>nn', 'x Foo foo |FOO'],
      ['ab|c abc', '/ab<CR>', 'abc |abc'],
      ['abc ab|c', '/ab<CR>', '|abc abc'],
      ['abc ab|c', '/ab<CR>N', 'abc |abc'],
      ['a\n|b\na', '/a<CR>N', '|a\nb\na'],
      ['|ab', '/x<BS>b<CR>', 'a|b'],
      ['|ab', '/b', '|ab', 'search'],
      ['|ab', '/b<Esc>', '|ab'],
      ['|ab', '/<BS>', '|ab'],
      ['|ab', 'n', '|ab'],
      ['|a.c abc', '/.c<CR>', 'a|.c abc'],
    ]);
  });

  it('shows pending keys, the search prompt and messages in the snapshot', () => {
    const editor = vimEditorWith('|ab ab\nc');
    const vim = (): unknown => editor.getSnapshot().vim;
    playVim(editor, '2d');
    expect(vim()).toEqual({ mode: 'normal', pendingKeys: '2d', searchQuery: '', statusMessage: '' });
    playVim(editor, '3i');
    expect(vim()).toMatchObject({ pendingKeys: '2d3i' });
    playVim(editor, '<Esc>');
    expect(vim()).toMatchObject({ mode: 'normal', pendingKeys: '' });
    playVim(editor, '/ab');
    expect(vim()).toMatchObject({ mode: 'search', searchQuery: 'ab' });
    playVim(editor, '<CR>');
    expect(vim()).toMatchObject({ mode: 'normal', statusMessage: '/ab' });
    playVim(editor, '/zz<CR>');
    expect(vim()).toMatchObject({ statusMessage: 'Pattern not found: zz' });
    playVim(editor, 'yiw');
    expect(vim()).toMatchObject({ statusMessage: 'Yanked' });
    playVim(editor, 'yj');
    expect(vim()).toMatchObject({ statusMessage: '2 lines yanked' });
    playVim(editor, 'l');
    expect(vim()).toMatchObject({ statusMessage: '' });
  });
});

describe('vim keys that reach the rest of the app', () => {
  it('toggles tasks with space and Enter, and opens the link under the cursor with gd', () => {
    check([
      ['- [ ] |task', '<Space>', '- [x] |task'],
      ['- [x] |task', '<CR>', '- [ ] |task'],
      ['|plain', '<Space>', '|plain'],
    ]);
    const opened: string[] = [];
    const editor = vimEditorWith('see [[No|tes]] here', { onOpenWikiLink: (target) => opened.push(target) });
    playVim(editor, 'gd');
    playVim(editor, 'dgd');
    expect(opened).toEqual(['Notes']);
    expect(editor.getText()).toBe('see [[Notes]] here');
  });

  it('goes back and forward in the note history with Ctrl+O and Tab (Ctrl+I stays italic)', () => {
    const jumps: string[] = [];
    const editor = vimEditorWith('|a', { onJumpHistory: (direction) => jumps.push(direction) });
    playVim(editor, '<C-o><Tab><C-i>');
    expect(jumps).toEqual(['back', 'forward']);
    expect(editor.getText()).toBe('**a');
    const alone = vimEditorWith('|a');
    expect(alone.handleKeyDown(keyEvent('Ctrl+o'))).toBe(false);
    expect(alone.handleKeyDown(keyEvent('Ctrl+c'))).toBe(false);
  });

  it('moves half a page with Ctrl+D and Ctrl+U', () => {
    const text = Array.from({ length: 30 }, (_, i) => ` line ${i}`).join('\n');
    const editor = vimEditorWith(`|${text}`);
    playVim(editor, '<C-d>');
    expect(editor.getSelection().head).toEqual({ line: 12, col: 1 });
    playVim(editor, '<C-d><C-d>');
    expect(editor.getSelection().head).toEqual({ line: 29, col: 1 });
    playVim(editor, '<C-u>');
    expect(editor.getSelection().head).toEqual({ line: 17, col: 1 });
  });
});

describe('vim and code points', () => {
  it('steps over and edits whole characters: an emoji is one', () => {
    check([
      ['|😀b', 'x', '|b'],
      ['|😀😀b', '2x', '|b'],
      ['a😀|b', 'X', 'a|b'],
      ['|😀b', 'l', '😀|b'],
      ['😀|b', 'h', '|😀b'],
      ['|😀b', 'rx', '|xb'],
      ['|ab', 'r😀', '|😀b'],
      ['|😀b', 'sx<Esc>', '|xb'],
      ['a|😀', 'x', '|a'],
      ['|a😀', '$', 'a|😀'],
      ['|a😀', 'a', 'a|😀', 'insert'],
      ['|😀b', 'Rx<Esc>', 'x|b'],
      ['|a😀b', 'f😀', 'a|😀b'],
      ['|😀 b', 'yl$p', '😀 b|😀'],
    ]);
  });
});
