import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { classifyLine, INITIAL_BLOCK_STATE } from './line-classifier';
import type { BlockState, ParsedLine } from './line-classifier';
import { LineModel, tableTemplate } from './line-model';
import { parseDelimiterRow, splitTableCells } from './markdown-table';
import { TextBuffer } from './text-buffer';
import { UndoHistory } from './undo-history';
import { collapsedSelection } from './position';

const seed = Number(process.env.FC_SEED ?? 20261217);

function classifyAll(lines: string[]): ParsedLine[] {
  let state: BlockState = INITIAL_BLOCK_STATE;
  return lines.map((line) => {
    const { parsed, state: after } = classifyLine(line, state);
    state = after;
    return parsed;
  });
}

function kinds(text: string): string[] {
  const model = new LineModel(new TextBuffer(text));
  return Array.from({ length: model.lineCount }, (_, i) => model.getLine(i).kind);
}

describe('classifyLine', () => {
  it.each<[string, Partial<ParsedLine>]>([
    ['# ', { kind: 'heading', headingLevel: 1, contentStartCol: 2, tokens: [] }],
    ['### Title #', { kind: 'heading', headingLevel: 3, contentStartCol: 4 }],
    ['#Title', { kind: 'paragraph' }],
    ['####### x', { kind: 'paragraph' }],
    [' # x', { kind: 'paragraph' }],
    ['- - -', { kind: 'hr' }],
    ['***', { kind: 'hr' }],
    ['___', { kind: 'hr' }],
    ['--', { kind: 'paragraph' }],
    ['-', { kind: 'paragraph' }],
    ['- ', { kind: 'ul', bullet: '-', indent: 0, contentStartCol: 2, tokens: [] }],
    ['- [x] done', { kind: 'task', checked: true, checkboxCol: 3, contentStartCol: 6, bullet: '-' }],
    ['* [ ] ', { kind: 'task', checked: false, checkboxCol: 3, contentStartCol: 6 }],
    ['- [ ]', { kind: 'ul', contentStartCol: 2 }],
    ['   - item', { kind: 'ul', indent: 1, contentStartCol: 5 }],
    ['\t- item', { kind: 'ul', indent: 0 }],
    ['10. x', { kind: 'ol', orderNumber: '10', contentStartCol: 4, indent: 0 }],
    ['007.\u00a0x', { kind: 'ol', orderNumber: '007', contentStartCol: 5 }],
    ['1)', { kind: 'paragraph' }],
    ['1.x', { kind: 'paragraph' }],
    ['>quote', { kind: 'blockquote', quoteDepth: 1, contentStartCol: 1 }],
    ['> > quote', { kind: 'blockquote', quoteDepth: 2, contentStartCol: 4 }],
    ['>  > quote', { kind: 'blockquote', quoteDepth: 1, contentStartCol: 2 }],
    ['![a](b c)', { kind: 'paragraph' }],
    ['![a](b) trailing', { kind: 'paragraph' }],
    ['  ![alt text](assets/0123.png)  ', { kind: 'image', imageAlt: 'alt text', imageSrc: 'assets/0123.png', tokens: [] }],
    ['   \t ', { kind: 'empty' }],
    ['\u2003', { kind: 'empty' }],
    ['\ufeff', { kind: 'paragraph' }],
    ['```js ', { kind: 'code-fence-open', codeFence: '```', codeLang: 'js' }],
    ['~~~~ ~~~', { kind: 'code-fence-open', codeFence: '~~~~', codeLang: '~~~' }],
    ['``not', { kind: 'paragraph' }],
  ])('%j', (line, expected) => {
    expect(classifyLine(line, INITIAL_BLOCK_STATE).parsed).toMatchObject({ raw: line, ...expected });
  });

  it('tokenizes content at its column', () => {
    const { parsed } = classifyLine('- **b**', INITIAL_BLOCK_STATE);
    expect(parsed.tokens).toMatchObject([{ type: 'bold', startCol: 2, endCol: 7 }]);
    expect(classifyLine('a *b*', INITIAL_BLOCK_STATE).parsed.tokens).toMatchObject([{ type: 'text' }, { type: 'italic', startCol: 2 }]);
  });

  it('carries fenced code blocks from line to line', () => {
    const lines = ['```js', '~~~', '``', '``` x', '```', 'after', '````', '```', '`````', 'tail'];
    const parsed = classifyAll(lines);
    expect(parsed.map((p) => p.kind)).toEqual([
      'code-fence-open', 'code-line', 'code-line', 'code-line', 'code-fence-close', 'paragraph',
      'code-fence-open', 'code-line', 'code-fence-close', 'paragraph',
    ]);
    expect(parsed[2]).toMatchObject({ codeLang: 'js', tokens: [] });
    expect(parsed[4]).toMatchObject({ codeLang: 'js', codeFence: '```' });
    expect(parsed[8]).toMatchObject({ codeFence: '`````', codeLang: '' });
    expect(classifyLine('```', { inCodeBlock: true, fenceChar: '~', fenceLen: 3, codeLang: '' }).parsed.kind).toBe('code-line');
    // An unclosed fence makes the rest of the text code.
    expect(classifyAll(['~~~', '# x', '| a |']).map((p) => p.kind)).toEqual(['code-fence-open', 'code-line', 'code-line']);
  });
});

describe('table lines', () => {
  it.each<[string, string[] | null]>([
    ['|', ['']],
    ['a | b', ['a', 'b']],
    ['| a | b |', ['a', 'b']],
    ['  |a|  ', ['a']],
    ['| a \\| b |', ['a \\| b']],
    ['a \\| b', null],
    ['no pipes', null],
    ['   ', null],
    ['|| x', ['', 'x']],
  ])('splitTableCells(%j)', (line, texts) => {
    const cells = splitTableCells(line);
    expect(cells && cells.map((c) => c.text)).toEqual(texts);
  });

  it('reports inner and trimmed bounds', () => {
    expect(splitTableCells('| a  |\tb|')).toEqual([
      { innerStartCol: 1, innerEndCol: 5, startCol: 2, endCol: 3, text: 'a' },
      { innerStartCol: 6, innerEndCol: 8, startCol: 7, endCol: 8, text: 'b' },
    ]);
  });

  it('puts the text of a blank cell after its first space of padding', () => {
    expect(splitTableCells('|     ||\t|')).toEqual([
      { innerStartCol: 1, innerEndCol: 6, startCol: 2, endCol: 2, text: '' },
      { innerStartCol: 7, innerEndCol: 7, startCol: 7, endCol: 7, text: '' },
      { innerStartCol: 8, innerEndCol: 9, startCol: 9, endCol: 9, text: '' },
    ]);
  });

  it.each<[string, string[] | null]>([
    ['|---|:--:|', ['none', 'center']],
    [':-- | --: | -', ['left', 'right', 'none']],
    ['|---|', ['none']],
    ['| --- | x |', null],
    ['|:|', null],
    ['---', null],
  ])('parseDelimiterRow(%j)', (line, expected) => {
    expect(parseDelimiterRow(line)).toEqual(expected);
  });

  it('writes the table template', () => {
    expect(tableTemplate()).toBe('| Column 1 | Column 2 | Column 3 |\n| --- | --- | --- |\n|     |     |     |\n|     |     |     |');
    expect(tableTemplate(1, 0)).toBe('| Column 1 |\n| --- |');
  });
});

describe('LineModel tables', () => {
  it('finds a table, fits its rows and marks its lines', () => {
    const model = new LineModel(new TextBuffer('| a | b |\n|---|:--:|\n| 1 | 2 | 3\n|x\nafter'));
    const [table] = model.getTables();
    expect(table).toMatchObject({ startLine: 0, endLine: 3, alignments: ['none', 'center'] });
    expect(table.rows[0].map((c) => c.text)).toEqual(['1', '2']);
    expect(table.rows[1][1]).toMatchObject({ rowIndex: 2, colIndex: 1, line: 3, text: '', startCol: 2, endCol: 2, innerStartCol: 2, align: 'center' });
    expect(table.header[0]).toMatchObject({ rowIndex: 0, line: 0, tokens: [{ type: 'text', startCol: 2, endCol: 3 }] });
    expect(kinds('| a | b |\n|---|:--:|\n| 1 | 2 | 3\n|x\nafter')).toEqual(['table-header', 'table-delimiter', 'table-row', 'table-row', 'paragraph']);
    expect(model.getTableAtLine(3)).toBe(table);
    expect(model.getTableAtLine(4)).toBeNull();
  });

  it.each([
    ['column counts differ', '| a | b |\n|---|---|---|'],
    ['escaped pipe', 'a \\| b\n|---|'],
    ['fence between header and delimiter', '| a |\n```\n|---|\n```'],
    ['inside a code block', '```\n| a |\n|---|\n```'],
  ])('no table: %s', (_name, text) => {
    expect(new LineModel(new TextBuffer(text)).getTables()).toEqual([]);
  });

  it.each([
    ['a blank line', '| a |\n|---|\n| 1 |\n\n| 2 |', 2],
    ['a heading', '| a |\n|---|\n# h |', 1],
    ['a rule', '| a |\n|---|\n| 1 |\n---', 2],
    ['a line without a pipe', '| a |\n|---|\nplain', 1],
  ])('%s ends the body', (_name, text, endLine) => {
    expect(new LineModel(new TextBuffer(text)).getTables()[0].endLine).toBe(endLine);
  });

  it('keeps quotes, list items and tasks with a pipe in the body', () => {
    const model = new LineModel(new TextBuffer('| a |\n|---|\n> q | r\n- x | y\n- [ ] t | u\n![i](j) |'));
    expect(model.getTables()[0].endLine).toBe(5);
    expect(model.getLine(3)).toMatchObject({ kind: 'table-row', bullet: '-', indent: 0 });
  });

  it('drops a table whose header and delimiter were deleted', () => {
    const text = ['x', 'y', '| a | b |', '|---|---|', 'z', 'w', '| 1 | 2 |', '| 3 | 4 |', 'end'].join('\n');
    const buffer = new TextBuffer(text);
    const model = new LineModel(buffer);
    const r = buffer.apply({ range: { from: { line: 0, col: 0 }, to: { line: 6, col: 0 } }, text: '' });
    model.update(buffer, r.dirtyFromLine, r.dirtyToLine, r.lineDelta);
    expect(model.getTables()).toEqual([]);
    expect(snapshot(model)).toEqual(snapshot(new LineModel(buffer)));
  });

  it('moves a table down when a line is inserted above it', () => {
    const buffer = new TextBuffer('intro\n\n| a | b |\n|---|---|\n| 1 | 2 |');
    const model = new LineModel(buffer);
    const r = buffer.apply({ range: { from: { line: 0, col: 0 }, to: { line: 0, col: 0 } }, text: 'new\n' });
    model.update(buffer, r.dirtyFromLine, r.dirtyToLine, r.lineDelta);
    const [table] = model.getTables();
    expect(table).toMatchObject({ startLine: 3, endLine: 5 });
    expect(table.rows[0].map((c) => c.line)).toEqual([5, 5]);
    expect(model.getTableAtLine(2)).toBeNull();
    expect(model.getTableAtLine(5)).toBe(table);
    expect(snapshot(model)).toEqual(snapshot(new LineModel(buffer)));
  });

  it('opening a fence turns the following lines into code in one update', () => {
    const buffer = new TextBuffer('a\n| t |\n|---|\nb\nc');
    const model = new LineModel(buffer);
    const r = buffer.apply({ range: { from: { line: 0, col: 0 }, to: { line: 0, col: 1 } }, text: '```' });
    const change = model.update(buffer, r.dirtyFromLine, r.dirtyToLine, r.lineDelta);
    expect(change).toEqual({ changedFromLine: 0, changedToLine: 4, reparsedCount: 5 });
    expect(model.getTables()).toEqual([]);
  });

  it('takes a paste of more lines than one call can spread, and its undo', () => {
    const buffer = new TextBuffer('| a |\n|---|\nx\n| b |');
    const model = new LineModel(buffer);
    const pasted = Array.from({ length: 12_000 }, (_, i) => (i % 3 === 0 ? '| c |' : i % 3 === 1 ? '|---|' : '- item')).join('\n');
    const r = buffer.apply({ range: { from: { line: 2, col: 0 }, to: { line: 2, col: 0 } }, text: pasted + '\n' });
    model.update(buffer, r.dirtyFromLine, r.dirtyToLine, r.lineDelta);
    expect(model.lineCount).toBe(12_004);
    expect(snapshot(model)).toEqual(snapshot(new LineModel(buffer)));
    const back = buffer.apply(r.inverseChanges);
    model.update(buffer, back.dirtyFromLine, back.dirtyToLine, back.lineDelta);
    expect(buffer.getText()).toBe('| a |\n|---|\nx\n| b |');
    expect(snapshot(model)).toEqual(snapshot(new LineModel(buffer)));
  });

  it('reclassifies only the typed line when nothing else changes', () => {
    const buffer = new TextBuffer('one\ntwo\nthree');
    const model = new LineModel(buffer);
    const r = buffer.apply({ range: { from: { line: 1, col: 3 }, to: { line: 1, col: 3 } }, text: 's' });
    expect(model.update(buffer, r.dirtyFromLine, r.dirtyToLine, r.lineDelta)).toEqual({ changedFromLine: 1, changedToLine: 1, reparsedCount: 1 });
    expect(model.rebuild(buffer)).toEqual({ changedFromLine: 0, changedToLine: 2, reparsedCount: 3 });
  });
});

/** Everything `rebuild` promises, in a comparable form. */
function snapshot(model: LineModel) {
  const lines = [];
  for (let i = 0; i < model.lineCount; i++) {
    const entry = model.getEntry(i);
    // Tokens and table rows are built when read: reading them here checks
    // that what an update leaves to be built is what a rebuild builds.
    const { parsed } = entry;
    lines.push({ raw: entry.raw, parsed: { ...parsed, tokens: parsed.tokens }, endState: { ...entry.endState }, table: model.getTableAtLine(i)?.startLine ?? -1 });
  }
  const tables = model.getTables().map((t) => ({ startLine: t.startLine, endLine: t.endLine, alignments: t.alignments, header: t.header, rows: Array.from({ length: t.rowCount }, (_, k) => t.rowAt(k)) }));
  return { lines, tables };
}

const LINE_PIECES = [
  '', 'text', '# Head *i*', '- item', '  - [x] done', '1. one', '> quote', '---', '```js', '```', '~~~', '````',
  '| a | b |', '|---|:--:|', '| 1 | 2 |', 'a | b', '|-|', '| x |', '😀 **b** 😀', '![i](u)', '    ', '\\| x',
  '| h | i |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n| 5 | 6 |',
  '| p |\n| q |\n| r |\n| s |',
];
const INSERT_PIECES = ['\n', 'x', '|', '`', '```', '~~~', '- ', '#', ' ', '😀', '\n| c | d |\n', '\n|---|\n', '|---|', '\n\n', '> ', '---'];

describe('LineModel update', () => {
  it('equals a rebuild after any sequence of edits, undos and redos', () => {
    const edit = fc.record({
      kind: fc.constantFrom('edit', 'edit', 'edit', 'undo', 'redo', 'redo', 'group'),
      at: fc.nat(),
      len: fc.nat({ max: 40 }),
      text: fc.array(fc.constantFrom(...INSERT_PIECES, ...LINE_PIECES.map((l) => l + '\n')), { maxLength: 4 }).map((p) => p.join('')),
    });
    fc.assert(
      fc.property(fc.array(fc.constantFrom(...LINE_PIECES), { minLength: 1, maxLength: 24 }), fc.array(edit, { maxLength: 12 }), (doc, edits) => {
        const buffer = new TextBuffer(doc.join('\n'));
        const model = new LineModel(buffer);
        let clock = 0;
        const history = new UndoHistory(() => (clock += 1000));
        const sel = collapsedSelection({ line: 0, col: 0 });
        for (const e of edits) {
          const size = buffer.getText().length;
          const from = buffer.offsetToPosition(e.at % (size + 1));
          const to = buffer.offsetToPosition((e.at % (size + 1)) + e.len);
          let result;
          if (e.kind === 'undo') result = history.undo(buffer)?.result;
          else if (e.kind === 'redo') result = history.redo(buffer)?.result;
          else {
            if (e.kind === 'group') history.beginGroup(sel);
            result = buffer.apply({ range: { from, to }, text: e.text });
            history.record(result, sel, sel);
            if (e.kind === 'group') {
              // A second step above the first that adds lines: the first
              // step's lines move, and a replay must still find them.
              const second = buffer.apply({ range: { from: { line: 0, col: 0 }, to: { line: 0, col: 0 } }, text: '\n' + e.text.slice(0, 3) });
              history.record(second, sel, sel);
              history.endGroup();
              model.update(buffer, result.dirtyFromLine, result.dirtyToLine, result.lineDelta);
              result = second;
            }
          }
          if (result) model.update(buffer, result.dirtyFromLine, result.dirtyToLine, result.lineDelta);
          expect(snapshot(model)).toEqual(snapshot(new LineModel(buffer)));
        }
      }),
      { seed, numRuns: 400 },
    );
  });
});

describe('LineModel read lazily', () => {
  it('equals a rebuild when only a window of lines is read between edits, as a drawing reads them', () => {
    const edit = fc.record({
      at: fc.nat(),
      len: fc.nat({ max: 40 }),
      text: fc.array(fc.constantFrom(...INSERT_PIECES, ...LINE_PIECES.map((l) => l + '\n')), { maxLength: 4 }).map((p) => p.join('')),
      // The lines read after the edit: a window somewhere, or none.
      window: fc.option(fc.record({ first: fc.nat(), size: fc.integer({ min: 1, max: 6 }) })),
    });
    fc.assert(
      fc.property(fc.array(fc.constantFrom(...LINE_PIECES), { minLength: 1, maxLength: 30 }), fc.array(edit, { maxLength: 12 }), (doc, edits) => {
        const buffer = new TextBuffer(doc.join('\n'));
        const model = new LineModel(buffer);
        for (const e of edits) {
          const size = buffer.getText().length;
          const from = buffer.offsetToPosition(e.at % (size + 1));
          const to = buffer.offsetToPosition((e.at % (size + 1)) + e.len);
          const result = buffer.apply({ range: { from, to }, text: e.text });
          model.update(buffer, result.dirtyFromLine, result.dirtyToLine, result.lineDelta);
          if (e.window) {
            const first = e.window.first % model.lineCount;
            for (let i = first; i < Math.min(model.lineCount, first + e.window.size); i++) {
              void model.getLine(i).tokens;
              const table = model.getTableAtLine(i);
              if (table && i >= table.startLine + 2) void table.rowAt(i - table.startLine - 2);
            }
          }
        }
        expect(snapshot(model)).toEqual(snapshot(new LineModel(buffer)));
      }),
      { seed, numRuns: 400 },
    );
  });

  it('reads a table past the column limit as the lines it is made of', () => {
    const wide = (n: number) => '|' + Array.from({ length: n }, (_, i) => `c${i}`).join('|') + '|';
    const rule = (n: number) => '|' + '-|'.repeat(n);
    expect(new LineModel(new TextBuffer([wide(100), rule(100), wide(100)].join('\n'))).getTables()).toHaveLength(1);
    expect(kinds([wide(101), rule(101), wide(101)].join('\n'))).toEqual(['paragraph', 'paragraph', 'paragraph']);
  });

  it('gives a line past the plain-line length its content as one text token', () => {
    const long = '**b** '.repeat(1_000);
    const model = new LineModel(new TextBuffer(`- ${long}\n**b**`));
    expect(model.getLine(0).tokens).toEqual([{ type: 'text', startCol: 2, endCol: long.length + 2, text: long }]);
    expect(model.getLine(1).tokens).toMatchObject([{ type: 'bold' }]);
  });
});

const CELL_TEXTS = ['', 'a', ' b ', '*i*', '`c|d`', 'x \\| y', '[[w]]', '#t', '😀'];
const TYPED = ['x', '|', '\\', ' ', ':', '-', '`', '*', '#', '> ', '```', '\t', '😀'];
const WHOLE_LINES = ['', '|---|---|', '|:-:|--:|---|', '| --- |', '# h | i', '```', 'plain', '| a | b |', '- x | y', '---', '> q | r'];

/** A table line of cells from CELL_TEXTS, with or without outer pipes. */
const tableLine = fc
  .record({ cells: fc.array(fc.constantFrom(...CELL_TEXTS), { minLength: 1, maxLength: 4 }), lead: fc.boolean(), trail: fc.boolean() })
  .map(({ cells, lead, trail }) => (lead ? '|' : '') + cells.join('|') + (trail || cells.length === 1 ? '|' : ''));

const bigTableDoc = fc
  .record({
    columns: fc.integer({ min: 1, max: 4 }),
    rows: fc.array(tableLine, { minLength: 40, maxLength: 300 }),
    before: fc.constantFrom('', 'intro', 'a | b', '| p | q', '# h\n\n'),
    // A second table after a separator line, or right after the first.
    between: fc.constantFrom<string[] | null>(null, [''], ['text'], ['| x | y |', '|---|---|'], []),
    heading: fc.boolean(),
    second: fc.array(tableLine, { maxLength: 30 }),
  })
  .map(({ columns, rows, before, between, heading, second }) => {
    const header = '| ' + Array.from({ length: columns }, (_, i) => `h${i}`).join(' | ') + ' |';
    const delimiter = '|' + Array.from({ length: columns }, (_, i) => [':--', '---', '--:', ':-:'][i % 4]).join('|') + '|';
    const lines = [...(before ? [before] : []), header, delimiter, ...rows];
    if (between !== null) lines.push(...between, heading ? '# ' + header.slice(2) : header, delimiter, ...second);
    return lines.join('\n');
  });

const tableEdit = fc.record({
  kind: fc.constantFrom('type', 'type', 'type', 'delete', 'row', 'drop', 'line', 'split', 'join', 'undo', 'redo'),
  line: fc.nat(),
  // Most edits land near a table's first or last line, where tables begin, end, split and join.
  near: fc.option(fc.record({ table: fc.nat(), end: fc.boolean(), offset: fc.integer({ min: -1, max: 2 }) }), { freq: 4 }),
  col: fc.oneof(fc.constantFrom(0, 1, 2), fc.nat()),
  len: fc.nat({ max: 8 }),
  typed: fc.constantFrom(...TYPED),
  row: fc.array(tableLine, { minLength: 1, maxLength: 3 }),
  whole: fc.constantFrom(...WHOLE_LINES),
});

describe('LineModel update in large tables', () => {
  // Large tables rebuilt whole after every edit for comparison: slow on a busy machine, not stuck.
  it('equals a rebuild after edits in cells, rows, headers and delimiter rows', () => {
    fc.assert(
      fc.property(bigTableDoc, fc.array(tableEdit, { minLength: 1, maxLength: 16 }), (doc, edits) => {
        const buffer = new TextBuffer(doc);
        const model = new LineModel(buffer);
        let clock = 0;
        const history = new UndoHistory(() => (clock += 1000));
        const sel = collapsedSelection({ line: 0, col: 0 });
        for (const e of edits) {
          const lines = buffer.getLines();
          const tables = model.getTables();
          const near = e.near && tables.length > 0 ? tables[e.near.table % tables.length] : null;
          const line = near && e.near ? Math.min(Math.max((e.near.end ? near.endLine : near.startLine) + e.near.offset, 0), lines.length - 1) : e.line % lines.length;
          const col = e.col % (lines[line].length + 1);
          const at = { line, col };
          const lineEnd = { line, col: lines[line].length };
          const next = { line: Math.min(line + 1 + (e.len % 3), lines.length - 1), col: 0 };
          let result;
          if (e.kind === 'undo') result = history.undo(buffer)?.result;
          else if (e.kind === 'redo') result = history.redo(buffer)?.result;
          else {
            const edit =
              e.kind === 'type' ? { range: { from: at, to: at }, text: e.typed }
              : e.kind === 'delete' ? { range: { from: at, to: buffer.offsetToPosition(buffer.positionToOffset(at) + e.len) }, text: '' }
              : e.kind === 'row' ? { range: { from: { line, col: 0 }, to: { line, col: 0 } }, text: e.row.join('\n') + '\n' }
              : e.kind === 'drop' ? { range: { from: { line, col: 0 }, to: next }, text: '' }
              : e.kind === 'line' ? { range: { from: { line, col: 0 }, to: lineEnd }, text: e.whole }
              : e.kind === 'split' ? { range: { from: at, to: at }, text: '\n' }
              : { range: { from: lineEnd, to: next }, text: '' };
            result = buffer.apply(edit);
            history.record(result, sel, sel);
          }
          if (result) model.update(buffer, result.dirtyFromLine, result.dirtyToLine, result.lineDelta);
          expect(snapshot(model)).toEqual(snapshot(new LineModel(buffer)));
        }
      }),
      { seed, numRuns: 150 },
    );
  }, 120_000);

  type Edit = [line: number, fromCol: number, toLine: number, toCol: number, text: string];
  const rows = (n: number) => Array.from({ length: n }, (_, i) => `| ${i} | *${i}* |`);
  it.each<[string, string[], Edit]>([
    ['a header turned delimiter row under a line with cells', ['a | b', '| h | i |', '|---|---|', ...rows(5)], [1, 0, 1, 9, '|---|---|']],
    ['a heading header right after a table losing its marker', ['| x | y |', '|---|---|', ...rows(3), '# h | i', '|---|---|', ...rows(3)], [5, 0, 5, 2, '']],
    ['a header losing a cell', ['| h | i |', '|---|---|', ...rows(5)], [0, 4, 0, 8, '']],
    ['a row emptied, breaking the table in two', ['| h | i |', '|---|---|', ...rows(9)], [5, 0, 5, 11, '']],
    ['a blank line removed, joining two tables', ['| h | i |', '|---|---|', ...rows(4), '', '| j | k |', '|---|---|', ...rows(4)], [5, 11, 7, 0, '']],
    ['a row turned into a fence', ['| h | i |', '|---|---|', ...rows(9), '```'], [4, 0, 4, 0, '```']],
    ['a delimiter row losing a column', ['| h | i |', '|---|---|', ...rows(5)], [1, 5, 1, 9, '']],
    ['the last row split without a pipe after', ['| h | i |', '|---|---|', ...rows(3), 'tail'], [4, 4, 4, 4, '\nx']],
    ['the first row removed with the delimiter', ['| h | i |', '|---|---|', ...rows(3)], [1, 0, 3, 0, '']],
  ])('equals a rebuild: %s', (_name, lines, [line, col, toLine, toCol, text]) => {
    const buffer = new TextBuffer(lines.join('\n'));
    const model = new LineModel(buffer);
    const r = buffer.apply({ range: { from: { line, col }, to: { line: toLine, col: toCol } }, text });
    model.update(buffer, r.dirtyFromLine, r.dirtyToLine, r.lineDelta);
    expect(snapshot(model)).toEqual(snapshot(new LineModel(buffer)));
    const back = buffer.apply(r.inverseChanges);
    model.update(buffer, back.dirtyFromLine, back.dirtyToLine, back.lineDelta);
    expect(snapshot(model)).toEqual(snapshot(new LineModel(buffer)));
  });

  it('reuses the cells of rows an edit did not touch', () => {
    const rows = Array.from({ length: 50 }, (_, i) => `| r${i} | *v${i}* |`);
    const buffer = new TextBuffer(['| a | b |', '|---|---|', ...rows].join('\n'));
    const model = new LineModel(buffer);
    const apply = (from: { line: number; col: number }, to: { line: number; col: number }, text: string) => {
      const r = buffer.apply({ range: { from, to }, text });
      model.update(buffer, r.dirtyFromLine, r.dirtyToLine, r.lineDelta);
      expect(snapshot(model)).toEqual(snapshot(new LineModel(buffer)));
    };
    const before = model.getTables()[0].rows.slice();
    apply({ line: 20, col: 3 }, { line: 20, col: 3 }, 'k');
    let table = model.getTables()[0];
    expect(table.rows[18]).not.toBe(before[18]);
    expect(table.rows.filter((row, i) => row === before[i])).toHaveLength(49);
    // A row inserted above moves the rows below it without building them again.
    apply({ line: 10, col: 0 }, { line: 10, col: 0 }, '| new | row |\n');
    table = model.getTables()[0];
    expect(table.rows[30]).toBe(before[29]);
    expect(table.rows[30][1]).toMatchObject({ line: 32, rowIndex: 31, tokens: [{ type: 'italic', startCol: 8 }] });
    // A new alignment rebuilds the table but keeps the cells of every row.
    apply({ line: 1, col: 1 }, { line: 1, col: 1 }, ':');
    table = model.getTables()[0];
    expect(table.alignments).toEqual(['left', 'none']);
    expect(table.rows[30]).toBe(before[29]);
    expect(table.rows[30][0].align).toBe('left');
  });
});
