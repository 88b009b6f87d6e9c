import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { builtInCommands, CommandRegistry } from './commands/commands';
import { editorWith, play, shown } from './editor-driver';
import { CREATE_LINK_ID, slashQueryAt, wikiItems, wikiQueryAt } from './commands/menu-state';

const titles = (items: { title: string }[]): string[] => items.map((i) => i.title);

describe('searchSlash', () => {
  const registry = new CommandRegistry();
  registry.registerMany(builtInCommands());

  it('ranks trigger, title and keyword matches and keeps registration order among equals', () => {
    expect(titles(registry.searchSlash(''))).toEqual([
      'Heading 1',
      'Heading 2',
      'Heading 3',
      'Checklist',
      'Table',
      'Bullet List',
      'Numbered List',
      'Quote',
      'Code Block',
      'Image',
      'Divider',
    ]);
    expect(titles(registry.searchSlash('ta'))).toEqual(['Table', 'Checklist']);
    expect(titles(registry.searchSlash(' H2 '))).toEqual(['Heading 2']);
    expect(titles(registry.searchSlash('head'))).toEqual(['Heading 1', 'Heading 2', 'Heading 3']);
    expect(titles(registry.searchSlash('list')).slice(0, 3)).toEqual(['Checklist', 'Bullet List', 'Numbered List']);
    expect(registry.searchSlash('zz')).toEqual([]);
  });

  it('removes a command only while it is the one stored', () => {
    const r = new CommandRegistry();
    const first = { id: 'x', title: 'First', execute: () => {} };
    const second = { id: 'x', title: 'Second', execute: () => {} };
    const removeFirst = r.register(first);
    r.register(second);
    removeFirst();
    expect(r.get('x')).toBe(second);
    expect(r.execute('missing', {} as never)).toBe(false);
  });
});

describe('menu triggers', () => {
  it('finds a slash query only at a line start or after white space, up to 20 characters', () => {
    expect(slashQueryAt('/')).toEqual({ query: '', col: 0 });
    expect(slashQueryAt('say /ta')).toEqual({ query: 'ta', col: 4 });
    expect(slashQueryAt('a/b')).toBeNull();
    expect(slashQueryAt(`/${'x'.repeat(20)}`)).not.toBeNull();
    expect(slashQueryAt(`/${'x'.repeat(21)}`)).toBeNull();
    expect(slashQueryAt('/a b')).toBeNull();
  });

  it('agrees with the slash pattern on any text', () => {
    const pattern = /(?:^|\s)(\/[^\s/]{0,20})$/;
    fc.assert(
      fc.property(fc.array(fc.constantFrom('/', 'a', ' ', '\t', '\u00a0', 'é', 'x'), { maxLength: 30 }), (chars) => {
        const before = chars.join('');
        const m = pattern.exec(before);
        expect(slashQueryAt(before)).toEqual(m ? { query: m[1].slice(1), col: before.length - m[1].length } : null);
      }),
      { seed: 3, numRuns: 2000 },
    );
  });

  it('finds the last open "[[" and lists matching notes plus a creation item', () => {
    expect(wikiQueryAt('see [[a]] and [[ no')).toEqual({ query: 'no', col: 14 });
    expect(wikiQueryAt('[[a]')).toBeNull();
    const notes = [
      { id: '1', title: 'Notes' },
      { id: '2', title: 'Nova' },
      { id: '3', title: 'Other' },
    ];
    expect(wikiItems('no', notes).map((i) => i.id)).toEqual(['1', '2', CREATE_LINK_ID]);
    expect(wikiItems('nova', notes).map((i) => i.id)).toEqual(['2']);
    expect(wikiItems('3', notes).map((i) => i.id)).toEqual(['3', CREATE_LINK_ID]);
    expect(wikiItems('', notes)).toHaveLength(3);
  });
});

describe('slash menu in the editor', () => {
  it('opens after a typed "/", narrows, closes, and inserts the chosen block', () => {
    const editor = editorWith('|');
    play(editor, ['"/']);
    expect(editor.getSnapshot().slash.items).toHaveLength(11);
    play(editor, ['"ta']);
    expect(titles(editor.getSnapshot().slash.items)).toEqual(['Table', 'Checklist']);
    play(editor, ['"zz']);
    expect(editor.getSnapshot().slash.open).toBe(false);

    const h2 = editorWith('|');
    play(h2, ['"/h2', 'Enter']);
    expect(shown(h2)).toBe('## |');
    expect(h2.getSnapshot().slash.open).toBe(false);
  });

  it('opens no menu inside a word and inserts blocks with their carets', () => {
    const word = editorWith('a|');
    play(word, ['"/b']);
    expect(word.getSnapshot().slash.open).toBe(false);

    const choose = (id: string, typed = ''): string => {
      const editor = editorWith('x |');
      play(editor, ['"/']);
      const index = editor.getSnapshot().slash.items.findIndex((c) => c.id === id);
      editor.executeSlashItem(index);
      if (typed) play(editor, [`"${typed}`]);
      return shown(editor);
    };
    expect(choose('block.todo')).toBe('x - [ ] |');
    expect(choose('block.code')).toBe('x ```\n|\n```');
    expect(choose('block.divider')).toBe('x ---\n|');
    // The table's first placeholder is selected, so typing replaces it.
    expect(choose('block.table')).toBe('x | ^Column 1| | Column 2 | Column 3 |\n| --- | --- | --- |\n|     |     |     |\n|     |     |     |');
    expect(choose('block.table', 'City')).toBe('x | City| | Column 2 | Column 3 |\n| --- | --- | --- |\n|     |     |     |\n|     |     |     |');
  });

  it('moves the selection with arrows, wrapping around', () => {
    const editor = editorWith('|');
    play(editor, ['"/', 'ArrowUp']);
    expect(editor.getSnapshot().slash.selectedIndex).toBe(10);
    play(editor, ['ArrowDown', 'ArrowDown', 'Tab']);
    expect(shown(editor)).toBe('## |');
  });
});

describe('wiki-link menu in the editor', () => {
  const candidates = () => [
    { id: 'n1', title: 'Notes' },
    { id: 'n2', title: 'Nova' },
  ];

  it('lists candidates and replaces the typed link, including a "]]" after the caret', () => {
    const editor = editorWith('see |]]', { getLinkCandidates: candidates });
    play(editor, ['"[[no']);
    const wiki = editor.getSnapshot().wiki;
    expect(wiki.items.map((i) => i.title)).toEqual(['Notes', 'Nova', 'no']);
    expect(editor.getSnapshot().slash.open).toBe(false);
    play(editor, ['Enter']);
    expect(shown(editor)).toBe('see [[Notes]]|');
  });

  it('never opens without candidates', () => {
    const editor = editorWith('|');
    play(editor, ['"[[no']);
    expect(editor.getSnapshot().wiki.open).toBe(false);
  });

  it('does nothing when the text under a menu changed', () => {
    const editor = editorWith('|', { getLinkCandidates: candidates });
    play(editor, ['"[[no']);
    editor.applyRemoteOp([{ d: 2 }, 3]);
    expect(editor.getText()).toBe('no');
    expect(editor.getSnapshot().wiki.open).toBe(false);
    editor.executeWikiItem(0);
    expect(editor.getText()).toBe('no');
  });
});
