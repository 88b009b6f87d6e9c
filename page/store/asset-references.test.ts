import { describe, expect, it } from 'vitest';
import { referencedAssetPaths } from './asset-references';

describe('referencedAssetPaths', () => {
  it.each([
    ['none', 'plain text ![x](https://e.com/a.png)', []],
    ['first appearance order, each once', '![a](assets/b.png) ![](assets/a.png)\n![c](assets/b.png)', ['assets/b.png', 'assets/a.png']],
    ['space after prefix is no reference', '![a](assets/ x.png)', []],
    ['title after target is no reference', '![a](assets/x.png "t")', []],
    ['link without "!"', '[a](assets/x.png)', []],
    ['alt text may not hold "]"', '![a]b](assets/x.png)', []],
    ['alt text over lines', '![a\nb](assets/x.png)', ['assets/x.png']],
    ['adjacent images', '![](assets/1.png)![](assets/2.png)', ['assets/1.png', 'assets/2.png']],
    ['traversal is dropped', '![](assets/../secret.png) ![](assets/a/b.png) ![](assets/ok.png)', ['assets/ok.png']],
  ])('%s', (_name, text, paths) => {
    expect(referencedAssetPaths(text)).toEqual(paths);
  });
});
