import { describe, expect, it, vi } from 'vitest';
import { applyOperation } from '../sync/operation';
import type { TextOperation } from '../sync/operation';
import { editorWith, keyEvent, play, shown } from './editor-driver';
import { Editor } from './editor';
import { imageAlt } from './commands/image-insertion';
import type { EditorSnapshot } from './editor';
import { linkAddress } from './commands/links';
import type { EditorView } from './view/view-port';

function recorder(): { ops: TextOperation[]; onLocalOp: (op: TextOperation) => void } {
  const ops: TextOperation[] = [];
  return { ops, onLocalOp: (op) => ops.push(op) };
}

describe('undo and redo', () => {
  it('reports the undo and redo of a replaced emoji as whole code points', () => {
    const rec = recorder();
    const editor = editorWith('a ^😀| b', { onLocalOp: rec.onLocalOp });
    editor.handleTextInput('😃');
    rec.ops.length = 0;
    editor.undo();
    editor.redo();
    expect(rec.ops).toEqual([[2, '😀', { d: 2 }, 2], [2, '😃', { d: 2 }, 2]]);
  });

  it('undoes fast typing two characters at a time without vim, reporting each undo', () => {
    let clock = 0;
    const rec = recorder();
    const editor = editorWith('|', { now: () => clock, onLocalOp: rec.onLocalOp });
    for (const ch of 'abcd') {
      editor.handleTextInput(ch);
      clock += 100;
    }
    rec.ops.length = 0;
    expect(editor.undo()).toBe(true);
    expect(shown(editor)).toBe('ab|');
    expect(applyOperation('abcd', rec.ops[0])).toBe('ab');
    expect(editor.undo()).toBe(true);
    expect(shown(editor)).toBe('|');
    expect(editor.undo()).toBe(false);
    expect(editor.redo()).toBe(true);
    expect(shown(editor)).toBe('ab|');
    expect(rec.ops).toHaveLength(3);
  });

  it('undoes a whole stay in insert mode at once with vim keys on', () => {
    const editor = editorWith('|', { now: () => 0 });
    editor.setVimEnabled(true);
    play(editor, ['i', '"abc', 'Escape']);
    expect(editor.getText()).toBe('abc');
    expect(editor.getVimMode()).toBe('normal');
    expect(shown(editor)).toBe('ab|c');
    expect(editor.undo()).toBe(true);
    expect(editor.getText()).toBe('');
  });

  it('stays in insert mode for good with vim keys off from the start', () => {
    let clock = 0;
    const editor = new Editor({ keyPlatform: 'other', vimEnabled: false, initialVimMode: 'insert', now: () => (clock += 1_000) });
    play(editor, ['"ab', 'Escape', '"c']);
    expect(editor.getVimMode()).toBe('insert');
    expect(editor.getText()).toBe('abc');
    editor.undo();
    expect(editor.getText()).toBe('ab');
  });

  it('joins an input-method replacement of the word before the caret into one undo step', () => {
    const editor = editorWith('say teh|', { now: () => 0 });
    editor.handleTextInput('', 3);
    editor.handleTextInput('the');
    expect(shown(editor)).toBe('say the|');
    editor.undo();
    expect(shown(editor)).toBe('say teh|');
    const replaced = editorWith('say teh|', { now: () => 0 });
    replaced.handleTextInput('the', 3);
    expect(shown(replaced)).toBe('say the|');
  });

  it('keeps spaces and other edits as records of their own', () => {
    const editor = editorWith('|', { now: () => 0 });
    play(editor, ['"a', '" ', '"b', 'Enter']);
    editor.undo();
    expect(editor.getText()).toBe('a b');
    editor.undo();
    expect(editor.getText()).toBe('a ');
    editor.undo();
    expect(editor.getText()).toBe('a');
  });
});

describe('text from elsewhere', () => {
  it('loads a note without reporting an operation and forgets the history', () => {
    const rec = recorder();
    const editor = editorWith('x|', { onLocalOp: rec.onLocalOp });
    editor.handleTextInput('y');
    rec.ops.length = 0;
    editor.setText('new\ntext', { line: 9, col: 9 });
    expect(shown(editor)).toBe('new\ntext|');
    expect(rec.ops).toEqual([]);
    expect(editor.undo()).toBe(false);
  });

  it('keeps the selection (clamped) when the text is replaced from outside', () => {
    const editor = editorWith('abc\nde^f|');
    editor.replaceTextPreservingCursor('abc\nd');
    expect(shown(editor)).toBe('abc\nd|');
  });

  it('moves the caret through a remote operation with emoji, and ignores operations that change nothing', () => {
    const snapshots: EditorSnapshot[] = [];
    const editor = editorWith('😀a|b', { onChange: (s) => snapshots.push(s) });
    editor.applyRemoteOp([2, '🎉']);
    expect(shown(editor)).toBe('😀🎉a|b');
    editor.applyRemoteOp([{ d: 2 }, 4]);
    expect(shown(editor)).toBe('🎉a|b');
    const count = snapshots.length;
    editor.applyRemoteOp([5]);
    editor.applyRemoteOp([2, { d: 1 }, 'a', 1]);
    expect(snapshots).toHaveLength(count);
  });

  it('applies a remote keystroke in a long note as a narrow edit', () => {
    const lines = Array.from({ length: 2_000 }, (_, i) => (i % 10 === 0 ? '```' : `- item ${i}`));
    const editor = new Editor({ initialText: lines.join('\n'), keyPlatform: 'other' });
    const update = vi.spyOn(editor.lineModel, 'update');
    const rebuild = vi.spyOn(editor.lineModel, 'rebuild');
    const offset = editor.buffer.positionToOffset({ line: 1_001, col: 3 });
    editor.applyRemoteOp([offset, 'x', editor.getText().length - offset]);
    expect(rebuild).not.toHaveBeenCalled();
    expect(update).toHaveBeenCalledTimes(1);
    expect(update.mock.results[0].value.reparsedCount).toBe(1);
  });
});

describe('tasks and links', () => {
  it('toggles task boxes and keeps the caret', () => {
    const editor = editorWith('- [ ] a|\n- [x] b\nc');
    expect(editor.toggleTaskAtLine(0)).toBe(true);
    expect(editor.toggleTaskAtLine(1)).toBe(true);
    expect(editor.toggleTaskAtLine(2)).toBe(false);
    expect(editor.toggleTaskAtLine(7)).toBe(false);
    expect(shown(editor)).toBe('- [x] a|\n- [ ] b\nc');
  });

  it('opens web and mail addresses as written and anything else as a web host', () => {
    expect(linkAddress('mailto:a@b.org')).toBe('mailto:a@b.org');
    expect(linkAddress('MAILTO:a@b.org')).toBe('MAILTO:a@b.org');
    expect(linkAddress('HTTP://x.org')).toBe('HTTP://x.org');
    expect(linkAddress('x.org/a')).toBe('https://x.org/a');
    expect(linkAddress('javascript:alert(1)')).toBe('https://javascript:alert(1)');
  });

  it('opens the link or wiki link under the caret', () => {
    const opened: string[] = [];
    const wiki: string[] = [];
    const options = { openUrl: (a: string) => opened.push(a), onOpenWikiLink: (t: string) => wiki.push(t) };
    expect(editorWith('see [mail](mailto:a@b.org)|', options).openLinkAtCursor()).toBe(true);
    expect(editorWith('**[[ Note ]]|**', options).openLinkAtCursor()).toBe(true);
    expect(editorWith('|plain', options).openLinkAtCursor()).toBe(false);
    expect(opened).toEqual(['mailto:a@b.org']);
    expect(wiki).toEqual(['Note']);
  });

  it('activates links on a press only with the platform modifier, and on a tap only without focus', () => {
    const tags: string[] = [];
    const editor = editorWith('ab|', { onClickTag: (t) => tags.push(t) });
    const press = { target: { kind: 'tag' as const, tag: 'x' }, position: { line: 0, col: 0 }, clickCount: 1, shiftKey: false, ctrlKey: false, metaKey: false };
    editor.handlePointerDown(press);
    expect(tags).toEqual([]);
    expect(shown(editor)).toBe('|ab');
    editor.handlePointerDown({ ...press, metaKey: true });
    expect(tags).toEqual([]);
    editor.handlePointerDown({ ...press, ctrlKey: true });
    expect(tags).toEqual(['x']);
    editor.handleTap({ kind: 'tag', tag: 'y' }, { line: 0, col: 2 });
    expect(tags).toEqual(['x']);
    editor.setFocused(false);
    editor.handleTap({ kind: 'tag', tag: 'y' }, { line: 0, col: 2 });
    expect(tags).toEqual(['x', 'y']);
  });

  it('extends a selection by dragging and with Shift', () => {
    const editor = editorWith('abc\ndef|');
    const press = { target: { kind: 'text' as const }, position: { line: 0, col: 1 }, clickCount: 1, shiftKey: false, ctrlKey: false, metaKey: false };
    editor.handlePointerDown(press);
    editor.handlePointerMove({ line: 1, col: 2 });
    editor.handlePointerUp();
    editor.handlePointerMove({ line: 1, col: 3 });
    expect(shown(editor)).toBe('a^bc\nde|f');
    editor.handlePointerDown({ ...press, position: { line: 0, col: 3 }, shiftKey: true });
    expect(shown(editor)).toBe('a^bc|\ndef');
  });

  it('selects a word on a double press and a line on a triple press, and drags by that unit', () => {
    const at = (col: number, line = 0) => ({ line, col });
    const press = (clickCount: number, position: { line: number; col: number }) => ({
      target: { kind: 'text' as const }, position, clickCount, shiftKey: false, ctrlKey: false, metaKey: false,
    });
    type Case = [text: string, clicks: number, pressed: { line: number; col: number }, dragTo: { line: number; col: number } | null, shown: string];
    const cases: Case[] = [
      ['one café two|', 2, at(6), null, 'one ^café| two'],
      ['one café two|', 2, at(8), null, 'one ^café| two'],
      ['one हिन्दी two|', 2, at(5), null, 'one ^हिन्दी| two'],
      ['a, b|', 2, at(1), null, '^a|, b'],
      ['one  two|', 2, at(4), null, 'one | two'],
      ['one two three|', 2, at(5), at(1), 'o|ne two^ three'],
      ['one two three|', 2, at(5), at(13), 'one ^two three|'],
      ['ab\ncd\nef|', 3, at(1, 1), null, 'ab\n^cd\n|ef'],
      ['ab\ncd|', 3, at(1, 1), null, 'ab\n^cd|'],
      ['ab\ncd\nef|', 3, at(1, 1), at(1), 'a|b\ncd\n^ef'],
    ];
    for (const [text, clicks, pressed, drag, want] of cases) {
      const editor = editorWith(text);
      editor.handlePointerDown(press(clicks, pressed));
      if (drag) editor.handlePointerMove(drag);
      editor.handlePointerUp();
      expect(shown(editor), `${text} × ${clicks} at ${JSON.stringify(pressed)}`).toBe(want);
    }
  });
});

describe('clipboard', () => {
  it('pastes what the reader returns unless the user moved on meanwhile', async () => {
    const editor = editorWith('a|');
    await editor.clipboard('paste', async () => 'b');
    expect(shown(editor)).toBe('ab|');
    let release: (t: string) => void = () => {};
    const pending = editor.clipboard('paste', () => new Promise((r) => (release = r)));
    editor.handleTextInput('c');
    release('LATE');
    await pending;
    expect(shown(editor)).toBe('abc|');
  });

  it('cuts after the clipboard write, only if nothing changed', async () => {
    const written: string[] = [];
    const editor = editorWith('^abc|', { writeClipboard: async (t) => void written.push(t) });
    await editor.clipboard('cut');
    expect(written).toEqual(['abc']);
    expect(shown(editor)).toBe('|');
    const failing = editorWith('^x|', { writeClipboard: async () => Promise.reject(new Error('denied')) });
    await expect(failing.clipboard('cut')).rejects.toThrow('denied');
    expect(shown(failing)).toBe('^x|');
  });
});

describe('agent writing', () => {
  function writer(): { editor: Editor; sent: [string, string, number][] } {
    const sent: [string, string, number][] = [];
    const editor = editorWith('intro\n|');
    editor.setWritingCommands([{ name: 'Writer', command: 'write' }], (c, i, o) => sent.push([c, i, o]));
    return { editor, sent };
  }

  it('sends "/command instruction" on Enter and leaves a line break', () => {
    const { editor, sent } = writer();
    play(editor, ['"/write fix the intro ', 'Enter']);
    expect(sent).toEqual([['write', 'fix the intro', 6]]);
    expect(shown(editor)).toBe('intro\n\n|');
  });

  it('types an ordinary line break with Shift+Enter, inside code, or for an unknown command', () => {
    for (const [before, inputs] of [
      ['intro\n|', ['"/write x', 'Shift+Enter']],
      ['```\n|', ['"/write x', 'Enter']],
      ['intro\n|', ['"/nope x', 'Enter']],
      ['intro\n|', ['"a/write x', 'Enter']],
    ] as [string, string[]][]) {
      const sent: unknown[] = [];
      const editor = editorWith(before);
      editor.setWritingCommands([{ name: 'Writer', command: 'write' }], (...args) => sent.push(args));
      play(editor, inputs);
      expect(sent).toEqual([]);
    }
  });

  it('completes an agent command from the slash menu', () => {
    const { editor, sent } = writer();
    play(editor, ['"/wr']);
    const items = editor.getSnapshot().slash.items;
    expect(items[0].id).toBe('agent.write');
    expect(items[0].description).toBe('/write  ·  Type an instruction and press Enter');
    play(editor, ['Enter', '"go on', 'Enter']);
    expect(sent).toEqual([['write', 'go on', 6]]);
  });

  it('moves drafts with the text, cancels them when touched, and writes the result as its own undo record', () => {
    const reasons: string[] = [];
    const editor = editorWith('ab|cd', { now: () => 0 });
    expect(editor.beginWriting('k', { from: 1, to: 3, label: 'W', cancel: (r) => reasons.push(r) })).toBe(true);
    expect(shown(editor)).toBe('abc|d');
    expect(editor.beginWriting('k2', { from: 3, to: 3, label: 'W', cancel: () => {} })).toBe(false);
    editor.applyRemoteOp(['>', 4]);
    expect(editor.drafts.drafts.get('k')).toMatchObject({ from: 2, to: 4 });
    play(editor, ['End', '"!']);
    editor.endWriting('k', 'XY');
    expect(shown(editor)).toBe('>aXYd!|');
    expect(reasons).toEqual([]);
    editor.undo();
    expect(shown(editor)).toBe('>abcd!|');

    editor.beginWriting('t', { from: 1, to: 3, label: 'W', cancel: (r) => reasons.push(r) });
    editor.applyChange({ line: 0, col: 2 }, { line: 0, col: 2 }, 'z');
    expect(reasons).toEqual(['conflict']);
    editor.beginWriting('u', { from: 0, to: 0, label: 'W', cancel: (r) => reasons.push(r) });
    editor.setText('other');
    expect(reasons).toEqual(['conflict', 'closed']);
  });
});

describe('images', () => {
  function imageEditor(marked: string, converted = false): { editor: Editor; stored: [Blob, string | undefined][] } {
    const stored: [Blob, string | undefined][] = [];
    const assetStore = {
      putAsset: async (data: Blob, name?: string) => {
        stored.push([data, name]);
        return 'assets/0123456789abcdef.png';
      },
      getCachedUrl: () => null,
      resolveAssetUrl: async () => null,
      listAssets: async () => [],
      deleteAsset: async () => {},
    };
    const editor = editorWith(marked, { assetStore, prepareImage: async (blob) => ({ blob, convertedToWebp: converted }) });
    return { editor, stored };
  }

  it('inserts over a blank line, over a selection, or on a new line after the caret line', async () => {
    const blank = imageEditor('a\n  |\nb');
    await blank.editor.insertImageBlob(new Blob(['x']), 'My [shot].png');
    expect(shown(blank.editor)).toBe('a\n![My shot](assets/0123456789abcdef.png)|\nb');
    const selected = imageEditor('x^yz|');
    await selected.editor.insertImageBlob(new Blob(['x']));
    expect(shown(selected.editor)).toBe('x![image](assets/0123456789abcdef.png)|');
    const after = imageEditor('te|xt\nnext');
    await after.editor.insertImageBlob(new Blob(['x']), 'a.png');
    expect(shown(after.editor)).toBe('text\n![a](assets/0123456789abcdef.png)\n|\nnext');
  });

  it('names a re-encoded image .webp', async () => {
    const { editor, stored } = imageEditor('|', true);
    await editor.insertImageBlob(new Blob(['x']), 'photo.jpeg');
    expect(stored[0][1]).toBe('photo.webp');
    expect(imageAlt('.png')).toBe('.png');
    expect(imageAlt(' [] .png')).toBe('image');
  });

  it('inserts only the images of a drop, in order', async () => {
    const { editor, stored } = imageEditor('|');
    const files = [new File(['t'], 'a.txt', { type: 'text/plain' }), new File(['1'], 'one.png', { type: 'image/png' }), new File(['2'], 'two.png', { type: 'image/png' })];
    await editor.dropFiles(files, { line: 0, col: 0 });
    expect(stored.map((s) => s[1])).toEqual(['one.png', 'two.png']);
    expect(editor.getText()).toBe('![one](assets/0123456789abcdef.png)\n![two](assets/0123456789abcdef.png)\n');
  });
});

describe('view seam', () => {
  it('draws through the view, reports the caret while focused and anchors menus at the caret', () => {
    const calls: string[] = [];
    const moves: unknown[] = [];
    const view: EditorView = {
      render: (follow) => {
        calls.push(`render ${follow}`);
        return { x: 5, y: 6, width: 2, height: 20 };
      },
      updateRemoteCursors: (c) => void calls.push(`cursors ${c.length}`),
      focus: () => void calls.push('focus'),
      lineElement: () => null,
      scrollLineToTop: (l) => void calls.push(`top ${l}`),
      keepLineStill: (_l, change) => change(),
      destroy: () => void calls.push('destroy'),
    };
    const editor = new Editor({ keyPlatform: 'other', createView: () => view, onCursorMove: (p, m) => moves.push([p, m]) });
    editor.setVimEnabled(false);
    const unmount = editor.mount({} as HTMLElement);
    editor.setFocused(true);
    editor.handleTextInput('/');
    expect(editor.getSnapshot().slash.anchorRect).toEqual({ x: 5, y: 6, width: 2, height: 20 });
    expect(moves.at(-1)).toEqual([{ line: 0, col: 1 }, 'insert']);
    editor.setText('# A\n\n## B');
    expect(editor.getHeadings()).toEqual([
      { line: 0, level: 1, title: 'A' },
      { line: 2, level: 2, title: 'B' },
    ]);
    editor.goToHeading(2);
    expect(editor.getSnapshot().selection.head).toEqual({ line: 2, col: 3 });
    expect(calls).toContain('top 2');
    expect(editor.getTitleLine()).toEqual({ text: '# A', element: null });
    unmount();
    expect(calls.at(-1)).toBe('destroy');
    expect(editor.getTitleLine()).toBeNull();
  });

  it('draws a selection change once on the next frame with one snapshot; an open menu follows the caret drawn there', () => {
    const frames: (() => void)[] = [];
    const renders: boolean[] = [];
    const snapshots: EditorSnapshot[] = [];
    let caretX = 10;
    const view: EditorView = {
      render: (follow) => {
        renders.push(follow);
        return { x: caretX, y: 0, width: 2, height: 20 };
      },
      updateRemoteCursors: () => undefined,
      focus: () => undefined,
      lineElement: () => null,
      scrollLineToTop: () => undefined,
      keepLineStill: (_l, change) => change(),
      destroy: () => undefined,
    };
    const editor = new Editor({
      keyPlatform: 'other',
      createView: () => view,
      requestFrame: (callback) => frames.push(callback),
      cancelFrame: () => frames.splice(0),
      onChange: (s) => snapshots.push(s),
    });
    editor.setVimEnabled(false);
    editor.mount({} as HTMLElement);
    editor.setFocused(true);
    editor.setText('x /h\n😀y', { line: 0, col: 4 });
    editor.handleTextInput('1');
    expect(editor.getSnapshot().slash).toMatchObject({ open: true, query: 'h1', anchorRect: { x: 10 } });
    frames.splice(0).forEach((run) => run());

    const drawn = renders.length;
    const published = snapshots.length;
    caretX = 40;
    expect(editor.handleKeyDown(keyEvent('ArrowLeft'))).toBe(true);
    expect(renders).toHaveLength(drawn);
    expect(snapshots).toHaveLength(published + 1);
    expect(snapshots.at(-1)?.slash).toMatchObject({ open: true, query: 'h', anchorRect: { x: 10 } });
    expect(frames).toHaveLength(1);
    frames.splice(0).forEach((run) => run());
    expect(renders.slice(drawn)).toEqual([true]);
    expect(snapshots).toHaveLength(published + 2);
    expect(snapshots.at(-1)?.slash.anchorRect.x).toBe(40);

    // Half of a surrogate pair is never selected, whichever way the selection comes.
    editor.selectTouchRange({ anchor: { line: 1, col: 1 }, head: { line: 1, col: 1 } });
    expect(editor.getSelection().head).toEqual({ line: 1, col: 0 });
    expect(snapshots).toHaveLength(published + 3);
  });
});

describe('remote carets', () => {
  it('keeps a caret inside the text, also after a remote edit shortened it', () => {
    const editor = editorWith('one\ntwo|');
    const cursor = { clientId: 'c', noteId: 'n', mode: 'insert', color: '#2563eb', label: 'Ann' };
    editor.setRemoteCursors([{ ...cursor, line: 7, col: 40 }]);
    expect(editor.getRemoteCursors()).toEqual([{ ...cursor, line: 1, col: 3 }]);
    editor.applyRemoteOp([3, { d: 4 }]);
    expect(editor.getRemoteCursors()).toEqual([{ ...cursor, line: 0, col: 3 }]);
  });
});
