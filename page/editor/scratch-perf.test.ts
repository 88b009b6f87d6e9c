import { it } from 'vitest';
import { mixedNote, HOSTILE_NOTES } from '../../tests/browser/fixtures/sample-notes';
import { TextBuffer } from './model/text-buffer';
import { LineModel } from './model/line-model';
import { TextStats } from './model/text-stats';
import { Editor } from './editor';

function time(label: string, f: () => unknown) {
  const t = performance.now();
  f();
  console.log(label, (performance.now() - t).toFixed(1), 'ms');
}
it('perf', () => {
  const notes: Record<string, string> = { mixed: mixedNote(1_000_000) };
  for (const [k, f] of Object.entries(HOSTILE_NOTES)) notes[k] = f();
  for (const [name, text] of Object.entries(notes)) {
    let buffer!: TextBuffer;
    time(name + ' buffer', () => (buffer = new TextBuffer(text)));
    time(name + ' model', () => new LineModel(buffer));
    time(name + ' stats', () => new TextStats(buffer.getLines()));
    time(name + ' editor', () => new Editor({ initialText: text }));
  }
}, 600_000);
