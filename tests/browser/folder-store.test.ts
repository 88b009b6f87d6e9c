import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { FolderStorePage } from './fixtures/folder-store-page';
import { startHarness, type Harness } from './harness';

let harness: Harness;
let page: Page;

beforeAll(async () => {
  harness = await startHarness();
  page = await harness.openModule('tests/browser/fixtures/folder-store-page.ts');
  await page.waitForFunction(() => 'folderStore' in window);
});

afterAll(async () => {
  await harness.close();
  expect(harness.pageErrors).toEqual([]);
});

declare const folderStore: FolderStorePage;

describe('FolderNoteStore on a folder', () => {
  it('lists Markdown files at any depth, gives them ids and saves the index', async () => {
    const result = await page.evaluate(async () => {
      const { FolderNoteStore, freshFolder, readTree } = folderStore;
      const root = await freshFolder({ 'a.md': '# Alpha\ntext', 'sub/b.md': 'Beta', 'sub/deep/C.MD': 'Gamma', 'notes.txt': 'no' });
      const listed = await new FolderNoteStore(root).listNotes();
      const index = JSON.parse((await readTree(root))['.zelva/index.json']) as Record<string, string>;
      const again = await new FolderNoteStore(root).listNotes();
      const byTitle = (list: typeof listed) => Object.fromEntries(list.map((n) => [n.title, n.id]));
      return {
        titles: listed.map((n) => n.title).sort(),
        revs: listed.map((n) => n.rev),
        indexed: Object.keys(index).sort(),
        idsAgree: Object.entries(byTitle(listed)).every(([, id]) => Object.values(index).includes(id)),
        stable: JSON.stringify(byTitle(listed)) === JSON.stringify(byTitle(again)),
      };
    });
    expect(result).toEqual({
      titles: ['Alpha', 'Beta', 'Gamma'],
      revs: [1, 1, 1],
      indexed: ['a.md', 'sub/b.md', 'sub/deep/C.MD'],
      idsAgree: true,
      stable: true,
    });
  });

  it('skips hidden entries and the folders of other tools', async () => {
    const titles = await page.evaluate(async () => {
      const { FolderNoteStore, freshFolder } = folderStore;
      const root = await freshFolder({
        'kept.md': 'Kept',
        '.git/x.md': 'git',
        'assets/y.md': 'assets',
        '.trash/z.md': 'trash',
        'node_modules/w.md': 'modules',
        '.obsidian/v.md': 'obsidian',
        '.hidden.md': 'hidden',
        'sub/.secret/u.md': 'secret',
      });
      return (await new FolderNoteStore(root).listNotes()).map((n) => n.title);
    });
    expect(titles).toEqual(['Kept']);
  });

  it('names new notes from their titles and never reuses a taken name', async () => {
    const result = await page.evaluate(async () => {
      const { FolderNoteStore, createNoteId, freshFolder, readTree } = folderStore;
      const root = await freshFolder({ 'plan.md': 'existing plan' });
      const store = new FolderNoteStore(root);
      await store.listNotes();
      const texts = ['# Plan\nsecond', '# Plan\nthird', `# ${'a'.repeat(80)}`, 'Über Café_Notes!', '', '---'];
      for (const text of texts) await store.writeNote(createNoteId(), text);
      const tree = await readTree(root);
      return Object.keys(tree).filter((p) => !p.startsWith('.'));
    });
    expect(result.sort()).toEqual(
      ['plan.md', 'plan (2).md', 'plan (3).md', `${'a'.repeat(60)}.md`, 'über-café_notes.md', 'untitled.md', 'untitled (2).md'].sort(),
    );
  });

  it('titles a file without a title line by its name', async () => {
    const titles = await page.evaluate(async () => {
      const { FolderNoteStore, freshFolder } = folderStore;
      const root = await freshFolder({ 'Ideas.md': '', 'Blank.md': '\n  \n\n', 'Titled.md': '# Real title' });
      return (await new FolderNoteStore(root).listNotes()).map((n) => n.title).sort();
    });
    expect(titles).toEqual(['Blank', 'Ideas', 'Real title']);
  });

  it('reads and writes notes with revisions of this page load', async () => {
    const result = await page.evaluate(async () => {
      const { FolderNoteStore, createNoteId, freshFolder, readTree } = folderStore;
      const root = await freshFolder();
      const store = new FolderNoteStore(root);
      const id = createNoteId();
      const first = await store.writeNote(id, '# Journal\nday one');
      const second = await store.writeNote(id, '# Journal renamed\nday two');
      const read = await store.readNote(id);
      const invalid = await store.writeNote('not-an-id', 'x').then(
        () => 'written',
        (e: Error) => e.message,
      );
      return {
        revs: [first.rev, second.rev, read?.rev],
        title: read?.title,
        content: read?.content,
        files: Object.keys(await readTree(root)).filter((p) => p.endsWith('.md')),
        missing: await store.readNote(createNoteId()),
        invalid,
        reloadedRev: (await new FolderNoteStore(root).readNote(id))?.rev,
      };
    });
    expect(result).toEqual({
      revs: [1, 2, 2],
      title: 'Journal renamed',
      content: '# Journal renamed\nday two',
      // A note keeps its first file name when its title changes.
      files: ['journal.md'],
      missing: null,
      invalid: 'Expected a UUIDv7 note ID',
      reloadedRev: 1,
    });
  });

  it('deletes the file for good and keeps the last text as a deleted snapshot', async () => {
    const result = await page.evaluate(async () => {
      const { FolderNoteStore, createNoteId, freshFolder, readTree } = folderStore;
      const root = await freshFolder();
      const store = new FolderNoteStore(root);
      const id = createNoteId();
      await store.writeNote(id, '# Gone soon');
      await store.deleteNote(id);
      const tree = await readTree(root);
      return {
        listed: (await store.listNotes()).length,
        read: await store.readNote(id),
        files: Object.keys(tree).filter((p) => p.endsWith('.md')),
        index: JSON.parse(tree['.zelva/index.json']),
        history: (await store.history()).map((s) => [s.id === id, s.content, s.deleted]),
      };
    });
    expect(result).toEqual({ listed: 0, read: null, files: [], index: {}, history: [[true, '# Gone soon', true]] });
  });

  it.each([
    ['a backslash in a path', { 'notes\\a.md': '0189a5d0-0000-7000-8000-000000000001' }, 'Invalid .zelva mapping'],
    ['a path that is not Markdown', { 'a.txt': '0189a5d0-0000-7000-8000-000000000001' }, 'Invalid .zelva mapping'],
    ['a hidden element', { '.hidden/a.md': '0189a5d0-0000-7000-8000-000000000001' }, 'Invalid .zelva mapping'],
    ['an id that is not a UUID version 7', { 'a.md': 'note-1' }, 'Invalid .zelva mapping'],
    [
      'one id twice',
      { 'a.md': '0189a5d0-0000-7000-8000-000000000001', 'b.md': '0189a5d0-0000-7000-8000-000000000001' },
      'Invalid .zelva mapping',
    ],
    ['an array', ['a.md'], 'Invalid .zelva index'],
    ['null', null, 'Invalid .zelva index'],
  ])('fails every operation on an index with %s until it is repaired', async (_, index, message) => {
    const result = await page.evaluate(async (index) => {
      const { FolderNoteStore, createNoteId, freshFolder, writeFile } = folderStore;
      const root = await freshFolder({ 'a.md': 'A', '.zelva/index.json': JSON.stringify(index) });
      const store = new FolderNoteStore(root);
      const id = createNoteId();
      const outcome = (p: Promise<unknown>) => p.then(() => 'ok', (e: Error) => e.message);
      const failures = [
        await outcome(store.listNotes()),
        await outcome(store.readNote(id)),
        await outcome(store.writeNote(id, 'x')),
        await outcome(store.deleteNote(id)),
      ];
      await writeFile(root, '.zelva/index.json', '{}');
      return { failures, repaired: (await store.listNotes()).map((n) => n.title) };
    }, index);
    expect(result).toEqual({ failures: [message, message, message, message], repaired: ['A'] });
  });

  it('reads an index written by the desktop mirror (sorted, escaped)', async () => {
    const result = await page.evaluate(async () => {
      const { FolderNoteStore, freshFolder } = folderStore;
      const id = '0189a5d0-0000-7000-8000-000000000001';
      const root = await freshFolder({
        'Sub/Note.MD': 'Note',
        '.zelva/index.json': `{\n  "Sub/Note.MD": "${id}",\n  "a\\u003cb.md": "0189a5d0-0000-7000-8000-000000000002"\n}\n`,
      });
      const store = new FolderNoteStore(root);
      return { listed: (await store.listNotes()).map((n) => n.id), read: (await store.readNote(id))?.content };
    });
    expect(result).toEqual({ listed: ['0189a5d0-0000-7000-8000-000000000001'], read: 'Note' });
  });
});

describe('history snapshots', () => {
  it('snapshots the first write, a write after a minute, and at once after another program edited the file', async () => {
    const result = await page.evaluate(async () => {
      const { FolderNoteStore, createNoteId, freshFolder, tick, writeFile } = folderStore;
      const root = await freshFolder();
      let time = 1_900_000_000_000;
      const store = new FolderNoteStore(root, { now: () => time });
      const id = createNoteId();
      await store.writeNote(id, 'one'); // new: nothing to keep
      await store.writeNote(id, 'two'); // first change in this load: keeps "one"
      await store.writeNote(id, 'three'); // within a minute: nothing
      time += 60_000;
      await store.writeNote(id, 'four'); // a minute later: keeps "three"
      await tick();
      await writeFile(root, 'one.md', 'edited elsewhere');
      time += 1;
      await store.writeNote(id, 'five'); // file changed under the store: keeps it at once
      return (await store.history()).map((s) => s.content);
    });
    expect(result).toEqual(['edited elsewhere', 'three', 'one']);
  });

  it('prunes snapshots older than 30 days when it writes a new one', async () => {
    const result = await page.evaluate(async () => {
      const { FolderNoteStore, createNoteId, freshFolder, readTree, writeFile } = folderStore;
      const day = 86_400_000;
      const now = 1_900_000_000_000;
      const root = await freshFolder({ 'old.md': 'old' });
      const snapshot = (savedAt: number, content: string) => JSON.stringify({ id: createNoteId(), content, savedAt, deleted: false });
      await writeFile(root, `.zelvaquip-history/${now - 31 * day}-${crypto.randomUUID()}.json`, snapshot(now - 31 * day, 'expired'));
      await writeFile(root, `.zelvaquip-history/${now - 30 * day}-${crypto.randomUUID()}.json`, snapshot(now - 30 * day, 'thirty days'));
      await writeFile(root, `.zelvaquip-history/${now - day}-${crypto.randomUUID()}.json`, snapshot(now - day, 'yesterday'));
      await writeFile(root, '.zelvaquip-history/notes.txt', 'not a snapshot');
      const store = new FolderNoteStore(root, { now: () => now });
      const before = Object.keys(await readTree(root)).filter((p) => p.startsWith('.zelvaquip-history/')).length;
      const [note] = await store.listNotes();
      await store.writeNote(note.id, 'new text');
      const files = Object.keys(await readTree(root)).filter((p) => p.startsWith('.zelvaquip-history/'));
      return { before, after: files.length, history: (await store.history()).map((s) => s.content) };
    });
    expect(result).toEqual({ before: 4, after: 4, history: ['old', 'yesterday', 'thirty days'] });
  });
});

describe('changes made by other programs between listings', () => {
  it('sees edited, added, removed and moved files on the next listing', async () => {
    const result = await page.evaluate(async () => {
      const { FolderNoteStore, freshFolder, removeFile, tick, writeFile } = folderStore;
      const root = await freshFolder({ 'edit.md': 'Before', 'remove.md': 'Removed', 'move.md': 'Moved' });
      const store = new FolderNoteStore(root);
      const ids = Object.fromEntries((await store.listNotes()).map((n) => [n.title, n.id]));
      await tick();
      await writeFile(root, 'edit.md', 'After');
      await writeFile(root, 'new/added.md', 'Added');
      await removeFile(root, 'remove.md');
      await removeFile(root, 'move.md');
      await writeFile(root, 'elsewhere/move.md', 'Moved');
      const listed = await store.listNotes();
      const byTitle = Object.fromEntries(listed.map((n) => [n.title, n.id]));
      return {
        titles: listed.map((n) => n.title).sort(),
        editedKeepsId: byTitle.After === ids.Before,
        editedNewest: listed[0].title === 'Added' || listed[0].title === 'After' || listed[0].title === 'Moved',
        removedRead: await store.readNote(ids.Removed),
        movedIsNew: byTitle.Moved !== ids.Moved,
        editedRead: (await store.readNote(ids.Before))?.content,
      };
    });
    expect(result).toEqual({
      titles: ['Added', 'After', 'Moved'],
      editedKeepsId: true,
      editedNewest: true,
      removedRead: null,
      movedIsNew: true,
      editedRead: 'After',
    });
  });

  it('writes over a file another program removed, and reports deleting it as not found', async () => {
    const result = await page.evaluate(async () => {
      const { FolderNoteStore, createNoteId, freshFolder, readTree, removeFile } = folderStore;
      const root = await freshFolder();
      const store = new FolderNoteStore(root);
      const a = createNoteId();
      const b = createNoteId();
      await store.writeNote(a, '# A');
      await store.writeNote(b, '# B');
      await removeFile(root, 'a.md');
      await removeFile(root, 'b.md');
      await store.writeNote(a, '# A again');
      const deleted = await store.deleteNote(b).then(
        () => 'deleted',
        (e: Error) => e.name,
      );
      const tree = await readTree(root);
      return { a: tree['a.md'], deleted, stillBound: Object.keys(JSON.parse(tree['.zelva/index.json'])).sort() };
    });
    expect(result).toEqual({ a: '# A again', deleted: 'NotFoundError', stillBound: ['a.md', 'b.md'] });
  });
});

describe('operations racing on one store', () => {
  it('keeps the binding of a note written while a slow first listing loads the index', async () => {
    const result = await page.evaluate(async () => {
      const { FolderNoteStore, createNoteId, freshFolder, readTree, slowFirstRead } = folderStore;
      const root = await freshFolder({ 'a.md': 'A', '.zelva/index.json': '{"a.md":"0189a5d0-0000-7000-8000-000000000001"}' });
      // The listing's read of the index answers late, with the text as it was before the write.
      const store = new FolderNoteStore(slowFirstRead(root, '.zelva/index.json', 150));
      const id = createNoteId();
      const [listed] = await Promise.all([store.listNotes(), store.writeNote(id, '# Fresh')]);
      const relisted = await store.listNotes();
      const index = JSON.parse((await readTree(root))['.zelva/index.json']) as Record<string, string>;
      return {
        listedBeforeWrite: listed.map((n) => n.title),
        relisted: relisted.map((n) => n.id).includes(id),
        index,
        read: (await new FolderNoteStore(root).readNote(id))?.content,
      };
    });
    expect(result).toEqual({
      listedBeforeWrite: ['A'],
      relisted: true,
      index: { 'a.md': '0189a5d0-0000-7000-8000-000000000001', 'fresh.md': expect.any(String) },
      read: '# Fresh',
    });
  });

  it('gives two new notes of one title two files', async () => {
    const result = await page.evaluate(async () => {
      const { FolderNoteStore, createNoteId, freshFolder, readTree } = folderStore;
      const root = await freshFolder();
      const store = new FolderNoteStore(root);
      const ids = [createNoteId(), createNoteId(), createNoteId()];
      await Promise.all(ids.map((id, i) => store.writeNote(id, `# Plan\nversion ${i}`)));
      const tree = await readTree(root);
      const index = JSON.parse(tree['.zelva/index.json']) as Record<string, string>;
      return {
        files: Object.keys(tree).filter((p) => p.endsWith('.md')).sort(),
        texts: ids.map((id) => tree[Object.keys(index).find((p) => index[p] === id) ?? '']),
      };
    });
    expect(result).toEqual({
      files: ['plan (2).md', 'plan (3).md', 'plan.md'],
      texts: ['# Plan\nversion 0', '# Plan\nversion 1', '# Plan\nversion 2'],
    });
  });

  it('lists and reads history while writes prune it', async () => {
    const result = await page.evaluate(async () => {
      const { FolderNoteStore, createNoteId, freshFolder, writeFile } = folderStore;
      const day = 86_400_000;
      let time = 1_900_000_000_000;
      const root = await freshFolder();
      for (let i = 0; i < 20; i++) {
        const savedAt = time - 40 * day + i;
        await writeFile(root, `.zelvaquip-history/${savedAt}-${crypto.randomUUID()}.json`, JSON.stringify({ id: createNoteId(), content: 'old', savedAt, deleted: false }));
      }
      const store = new FolderNoteStore(root, { now: () => time });
      const ids = Array.from({ length: 5 }, () => createNoteId());
      await Promise.all(ids.map((id, i) => store.writeNote(id, `note ${i}`)));
      time += 1;
      const reads = await Promise.all([...ids.map((id, i) => store.writeNote(id, `note ${i} edited`)), store.history(), store.history()]);
      const histories = reads.slice(ids.length) as { content: string }[][];
      return { histories: histories.map((h) => h.length), final: (await store.history()).map((s) => s.content).sort() };
    });
    expect(result.final).toEqual(['note 0', 'note 1', 'note 2', 'note 3', 'note 4']);
    expect(result.histories).toEqual([5, 5]);
  });
});

describe('FolderAssetStore', () => {
  it('stores images in "assets", lists, resolves and deletes them', async () => {
    const result = await page.evaluate(async () => {
      const { FolderAssetStore, freshFolder, readTree } = folderStore;
      const root = await freshFolder();
      const store = new FolderAssetStore(root);
      const png = new Blob([new Uint8Array([137, 80, 78, 71, 1, 2, 3])], { type: 'image/png' });
      const path = await store.putAsset(png, 'shot.png');
      const again = await store.putAsset(png, 'shot.png');
      const named = await store.putAsset(new Blob(['gif'], { type: 'image/gif' }), undefined, 'assets/given.gif');
      const fresh = new FolderAssetStore(root);
      const url = await fresh.resolveAssetUrl(path);
      const fetched = url ? new Uint8Array(await (await fetch(url)).arrayBuffer()).length : -1;
      const listed = (await fresh.listAssets()).sort();
      await fresh.deleteAsset(path);
      return {
        path: /^assets\/[0-9a-f]{16}\.png$/.test(path),
        same: again === path,
        named,
        cached: store.getCachedUrl(path) !== null,
        fetched,
        listed: listed.length,
        afterDelete: [await fresh.resolveAssetUrl(path), fresh.getCachedUrl(path), (await fresh.listAssets()).length],
        files: Object.keys(await readTree(root)).length,
      };
    });
    expect(result).toEqual({ path: true, same: true, named: 'assets/given.gif', cached: true, fetched: 7, listed: 2, afterDelete: [null, null, 1], files: 1 });
  });

  it('refuses paths outside the asset pattern before touching the folder', async () => {
    const result = await page.evaluate(async () => {
      const { FolderAssetStore, freshFolder, readTree } = folderStore;
      const root = await freshFolder({
        '.zelva/index.json': '{}',
        'assets/sub/pic.png': 'nested',
        'assets/.hidden.png': 'hidden',
        'assets/ok.png': 'ok',
        'assets/my photo.png': 'spaced',
        'private.md': 'secret',
      });
      const store = new FolderAssetStore(root);
      const resolved = await Promise.all(
        ['.zelva/index.json', '/.zelva/index.json', 'assets/sub/pic.png', 'assets/.hidden.png', 'assets/../private.md', 'assets/my photo.png', 'private.md'].map((p) =>
          store.resolveAssetUrl(p),
        ),
      );
      const put = await store.putAsset(new Blob(['x']), undefined, 'assets/../private.md').then(
        () => 'stored',
        (e: Error) => e.message,
      );
      await store.deleteAsset('assets/sub');
      await store.deleteAsset('assets/..');
      return {
        resolved,
        ok: (await store.resolveAssetUrl('/assets/ok.png')) !== null,
        put,
        listed: await store.listAssets(),
        files: Object.keys(await readTree(root)),
      };
    });
    expect(result).toEqual({
      resolved: [null, null, null, null, null, null, null],
      ok: true,
      put: 'This image path is not allowed.',
      listed: ['assets/ok.png'],
      files: ['.zelva/index.json', 'assets/.hidden.png', 'assets/my photo.png', 'assets/ok.png', 'assets/sub/pic.png', 'private.md'],
    });
  });

  it('caches no URL for an asset deleted while it was being resolved', async () => {
    const result = await page.evaluate(async () => {
      const { FolderAssetStore, freshFolder } = folderStore;
      const root = await freshFolder({ 'assets/0123456789abcdef.png': 'png' });
      const store = new FolderAssetStore(root);
      const path = 'assets/0123456789abcdef.png';
      const [url] = await Promise.all([store.resolveAssetUrl(path), store.deleteAsset(path)]);
      return { resolvedFirst: url !== null, cached: store.getCachedUrl(path), after: await store.resolveAssetUrl(path) };
    });
    expect(result).toEqual({ resolvedFirst: true, cached: null, after: null });
  });
});
