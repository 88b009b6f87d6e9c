// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { MemoryAssetStore } from '../../store/asset-memory-store';
import { interpolateScroll } from './interpolate-scroll';
import { previewSegments } from './preview-segments';
import { commonPrefix, commonSuffix, PreviewRenderer, previewClickTarget, renderPreview } from './render-preview';

function rendered(text: string): HTMLElement {
  const container = document.createElement('article');
  renderPreview(container, text, null);
  return container;
}

/** The container's HTML without the line marks, which are checked on their own. */
function html(text: string): string {
  return rendered(text).getHTML().replace(/ data-source-line="\d+"/g, '').trim();
}

describe('rendering a note', () => {
  it.each([
    ['wiki link with a label', '[[Project plan|the plan]]', '<p><button type="button" data-wiki="Project plan">the plan</button></p>'],
    ['wiki link: a second pipe is dropped', '[[a|b|c]]', '<p><button type="button" data-wiki="a">b</button></p>'],
    ['wiki link: blank label shows the target', '[[ Target |  ]]', '<p><button type="button" data-wiki="Target"> Target </button></p>'],
    ['blank wiki link stays text', '[[ ]]', '<p>[[ ]]</p>'],
    ['wiki link across lines stays text', '[[a\nb]]', '<p>[[a<br>\nb]]</p>'],
    ['highlight', '==important==', '<p><mark>important</mark></p>'],
    ['unclosed highlight stays text', 'a == b', '<p>a == b</p>'],
    ['no emphasis inside a highlight', '==*a*==', '<p><mark>*a*</mark></p>'],
    ['raw HTML is text', '<script>alert(1)</script>', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>'],
    ['relative link is inert', '[x](notes/a.md)', '<p><a>x</a></p>'],
    ['javascript: link is inert', '[x](javascript:alert(1))', '<p>[x](javascript:alert(1))</p>'],
    ['mail link keeps its address, not as href', '[m](mailto:a@b.c)', '<p><a data-href="mailto:a@b.c" role="link" tabindex="0">m</a></p>'],
    ['www address is linked', 'see www.example.com', '<p>see <a data-href="http://www.example.com" role="link" tabindex="0">www.example.com</a></p>'],
    ['file names are not linked', 'see readme.md', '<p>see readme.md</p>'],
    ['task boxes', '- [x] done\n- [ ] open\n- [ ]', '<ul>\n<li data-task="true"><input type="checkbox" disabled="" autocomplete="off" aria-label="done">done</li>\n<li data-task="false"><input type="checkbox" disabled="" autocomplete="off" aria-label="open">open</li>\n<li>[ ]</li>\n</ul>'],
    ['a task box is named by its own line, not its sublist', '- [ ] outer\n  - [x] inner', '<ul>\n<li data-task="false"><input type="checkbox" disabled="" autocomplete="off" aria-label="outer">outer\n<ul>\n<li data-task="true"><input type="checkbox" disabled="" autocomplete="off" aria-label="inner">inner</li>\n</ul>\n</li>\n</ul>'],
    ['tables scroll sideways', '| a |\n|---|\n| b |', '<div class="zelvaquip-preview-table"><table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>b</td>\n</tr>\n</tbody>\n</table></div>'],
  ])('%s', (_name, text, expected) => {
    expect(html(text)).toBe(expected);
  });

  it('marks every block with the line it starts on, across pieces', () => {
    const container = rendered('# A\n\npara\n\n- x\n\n  y\n- z\n\n```\n\nin code\n\n```\n\nlast');
    const marks = [...container.querySelectorAll('[data-source-line]')].map((e) => `${e.tagName}:${e.getAttribute('data-source-line')}`);
    expect(marks).toEqual(['H1:0', 'P:2', 'UL:4', 'LI:4', 'P:4', 'P:6', 'LI:7', 'P:7', 'PRE:9', 'P:15']);
    // The fence's blank lines did not cut it: the code is one block.
    expect(container.querySelector('code')!.textContent).toBe('\nin code\n\n');
  });

  it('keeps only safe image sources and makes images enlargeable', () => {
    const container = rendered(
      '![a](file:///tmp/a.png) ![b](https://x.y/b.png) ![](data:image/png;base64,AA==) ![d](blob:zq/1) ![e](ftp://x.y/e.png) [![c](https://x.y/c.png)](https://x.y)',
    );
    const images = [...container.querySelectorAll('img')];
    // A file address is not even an image; an unknown scheme loses its source.
    expect(images.map((i) => i.getAttribute('src'))).toEqual(['https://x.y/b.png', 'data:image/png;base64,AA==', 'blob:zq/1', null, 'https://x.y/c.png']);
    expect(images.map((i) => i.parentElement!.tagName)).toEqual(['BUTTON', 'BUTTON', 'BUTTON', 'BUTTON', 'A']);
    expect(images[0].parentElement!.getAttribute('aria-label')).toBe('Enlarge b');
    expect(images[1].parentElement!.getAttribute('aria-label')).toBe('Enlarge image');
    expect(images[0].getAttribute('referrerpolicy')).toBe('no-referrer');
  });

  it('resolves stored images through the asset store', async () => {
    const assets = new MemoryAssetStore({ urls: { create: () => 'blob:stored', revoke: () => {} } });
    const path = await assets.putAsset(new Blob(['x'], { type: 'image/png' }), 'a.png');
    const container = document.createElement('article');
    document.body.append(container);
    renderPreview(container, `![x](${path}) ![y](assets/0000000000000000.png)`, assets);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect([...container.querySelectorAll('img')].map((i) => i.getAttribute('src'))).toEqual(['blob:stored', null]);
  });

  it('tells what a click asks for', () => {
    const container = rendered('[[Plan]] [web](https://a.b) [rel](x)');
    expect(previewClickTarget(container.querySelector('button'))).toEqual({ kind: 'wiki', target: 'Plan' });
    expect(previewClickTarget(container.querySelector('a[data-href]'))).toEqual({ kind: 'link', address: 'https://a.b' });
    expect(previewClickTarget(container.querySelectorAll('a')[1])).toBeNull();
  });
});

describe('rendering piece by piece', () => {
  it('keeps the nodes of unchanged pieces and renumbers their lines', () => {
    const container = document.createElement('article');
    const renderer = new PreviewRenderer(container);
    renderer.render('# One\n\ntwo\n\nthree', null);
    const [heading, , third] = [...container.children];
    renderer.render('# One\n\ntwo, edited\nmore\n\nthree', null);
    expect(container.children[0]).toBe(heading);
    expect(container.children[2]).toBe(third);
    expect(third.getAttribute('data-source-line')).toBe('5');
    expect(container.getHTML()).toBe(rendered('# One\n\ntwo, edited\nmore\n\nthree').getHTML());
  });

  it('matches a whole render after random edits', () => {
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    const pieces = ['# H', '', 'para *em*', '- a', '- [x] b', '  nested', '```', 'code', '', '> quote', '| a |', '|---|', '| 1 |', '1. one', '==hi== [[w|l]]', '[r]', '[r]: https://x.y', '', '~~~'];
    const container = document.createElement('article');
    const renderer = new PreviewRenderer(container);
    const lines = ['start'];
    for (let round = 0; round < 100; round++) {
      const at = random(lines.length + 1);
      if (random(3) === 0 && lines.length > 1) lines.splice(at, 1);
      else lines.splice(at, 0, pieces[random(pieces.length)]);
      const text = lines.join('\n');
      renderer.render(text, null);
      expect(container.getHTML(), text).toBe(rendered(text).getHTML());
    }
  });
});

describe('what two long texts share', () => {
  const long = 'abcdefghij'.repeat(1000);
  const at = (i: number, c: string) => long.slice(0, i) + c + long.slice(i + 1);
  it.each([
    ['equal', long, long, 10_000, 0],
    ['differ at the first unit', at(0, 'X'), long, 0, 9_999],
    ['differ at the last unit of a block', at(4095, 'X'), long, 4095, 10_000 - 4096],
    ['differ at the first unit of the next block', at(4096, 'X'), long, 4096, 10_000 - 4097],
    ['one is the other cut short', long.slice(0, 9_000), long, 9_000, 0],
    ['the other grew in the middle', long, long.slice(0, 5000) + 'XY' + long.slice(5000), 5000, 5000],
  ])('%s', (_name, a, b, prefix, suffix) => {
    const p = commonPrefix(a, b);
    expect(p).toBe(prefix);
    expect(commonSuffix(a, b, Math.min(a.length, b.length) - p)).toBe(suffix);
  });
});

describe('a long note', () => {
  /** The blocks in order, chunks or not. */
  const blocks = (container: Element) =>
    [...container.children].flatMap((child) => (child.classList.contains('zelvaquip-preview-chunk') ? [...child.children] : [child])).map((e) => new XMLSerializer().serializeToString(e));

  it('sits in chunks that follow edits like the flat form', () => {
    const lines = Array.from({ length: 300 }, (_, i) => (i % 3 === 0 ? `## Part ${i}` : `Paragraph ${i}`)).join('\n\n').split('\n');
    const container = document.createElement('article');
    const renderer = new PreviewRenderer(container);
    renderer.render(lines.join('\n'), null);
    expect(container.querySelectorAll(':scope > .zelvaquip-preview-chunk').length).toBe(5);
    let seed = 3;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    for (let round = 0; round < 30; round++) {
      const at = random(lines.length);
      if (random(2)) lines.splice(at, 1 + random(4));
      else lines.splice(at, 0, ...['', `Inserted ${round}`, '', '# Heading'].slice(random(3)));
      const text = lines.join('\n');
      renderer.render(text, null);
      expect(blocks(container)).toEqual(blocks(rendered(text)));
    }
    // Every chunk holds blocks.
    expect([...container.children].every((chunk) => chunk.childElementCount > 0)).toBe(true);
  });
});

describe('rendering in slices', () => {
  it('gets to the whole render one piece per slice while the text keeps changing', () => {
    const container = document.createElement('article');
    const renderer = new PreviewRenderer(container);
    const texts = ['# A\n\none\n\ntwo', '# A\n\none\n\ntwo\n\nthree', 'new top\n\n# A\n\none\n\ntwo\n\nthree', 'new top\n\n# A\n\nonce more\n\nthree'];
    const finished: boolean[] = [];
    for (const text of texts) {
      const before = container.getHTML();
      // One piece, then stop: the container changes only once the whole text is ready.
      finished.push(renderer.renderWithin(text, null, () => true));
      if (!finished.at(-1)) expect(container.getHTML()).toBe(before);
    }
    expect(finished[0]).toBe(false);
    const last = texts.at(-1)!;
    while (!renderer.renderWithin(last, null, () => true));
    expect(container.getHTML()).toBe(rendered(last).getHTML());
  });
});

describe('cutting a note into pieces', () => {
  it.each([
    ['paragraphs', 'a\n\nb\n\nc', [0, 2, 4]],
    ['list items continue across blank lines', '- a\n\n- b\n\n1. c\n\n2) d', [0]],
    ['indented lines continue', 'a\n\n    code\n\nb', [0, 4]],
    ['fences hold blank lines', '```\n\nx\n\n```\n\ny', [0, 6]],
    ['reference definitions keep the note whole', '[a]\n\n[a]: https://x.y', [0]],
  ])('%s', (_name, text, firstLines) => {
    const segments = previewSegments(text);
    expect(segments.map((s) => s.firstLine)).toEqual(firstLines);
    expect(segments.map((s) => s.text).join('\n')).toBe(text);
  });
});

describe('interpolateScroll', () => {
  it.each([
    ['no range', 10, 0, 100, [], 0],
    ['at the top', 0, 100, 200, [], 0],
    ['at the end', 100, 100, 200, [], 200],
    ['proportional without anchors', 50, 100, 200, [], 100],
    ['through an anchor', 25, 100, 200, [[50, 150]], 75],
    ['after the anchor', 75, 100, 200, [[50, 150]], 175],
    ['skips anchors that go backwards', 75, 100, 200, [[50, 150], [60, 100]], 175],
  ] as const)('%s', (_name, x, rangeX, rangeY, pairs, expected) => {
    expect(interpolateScroll(x, rangeX, rangeY, pairs)).toBeCloseTo(expected);
  });
});
