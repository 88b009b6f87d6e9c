// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import type { Note, NoteSummary } from '../store/note-store';
import { FolderSwitch, OPEN_FOLDER_HINT, OPEN_FOLDER_WARNING, type FolderStores, type FolderSwitchHost } from './folder-switch';

const NOTE: Note = { id: '0190a000-0000-7000-8000-000000000001', title: 'a', content: 'a', rev: 1, createdAt: 1, updatedAt: 1, deletedAt: null };
const LISTED: NoteSummary[] = [{ id: NOTE.id, title: 'a', rev: 1, updatedAt: 1 }];

interface Script {
  picked?: boolean;
  saved?: boolean;
  dirty?: boolean;
  listed?: NoteSummary[] | Error;
  first?: Note | null;
}

function run(script: Script) {
  const said: string[] = [];
  const folder = { name: 'Notes' } as FileSystemDirectoryHandle;
  const stores: FolderStores = {
    notes: {
      scope: '',
      folderName: 'Notes',
      listNotes: async () => {
        if (script.listed instanceof Error) throw script.listed;
        return script.listed ?? LISTED;
      },
      readNote: async () => (script.first === undefined ? NOTE : script.first),
      writeNote: async () => NOTE,
      deleteNote: async () => undefined,
    },
    assets: {} as FolderStores['assets'],
  };
  const host: FolderSwitchHost = {
    pickFolder: async () => (script.picked === false ? null : folder),
    openStores: () => stores,
    save: async () => script.saved !== false,
    dirty: () => script.dirty === true,
    enter: async (_stores, first) => void said.push(`enter ${first?.id ?? 'none'}`),
    warn: (m) => void said.push(`warn: ${m}`),
  };
  return { switcher: new FolderSwitch(host), said };
}

describe('the switch to a folder', () => {
  it.each<[string, Script, boolean, string[]]>([
    ['opens the folder and shows its first note', {}, true, [`enter ${NOTE.id}`]],
    ['opens an empty folder', { listed: [] }, true, ['enter none']],
    ['stops when no folder is chosen', { picked: false }, false, []],
    ['stops when the active note cannot be saved', { saved: false }, false, []],
    ['stops when the editor became dirty meanwhile', { dirty: true }, false, []],
    ['stops when the first note cannot be read', { first: null }, false, []],
    ['warns when the folder cannot be listed', { listed: new Error('denied') }, false, [`warn: ${OPEN_FOLDER_WARNING}`]],
  ])('%s', async (_case, script, opened, said) => {
    const { switcher, said: log } = run(script);
    expect(await switcher.open()).toBe(opened);
    expect(log).toEqual(said);
    expect(switcher.folderName).toBe(opened ? 'Notes' : null);
  });

  it('names the open folder on its button and hint', async () => {
    const { switcher } = run({});
    const pane = document.createElement('div');
    switcher.build(pane);
    const button = pane.querySelector('button')!;
    expect([button.textContent, pane.querySelector('.zelvaquip-folder-hint')!.textContent]).toEqual(['Open folder…', OPEN_FOLDER_HINT]);
    await switcher.open();
    expect([button.textContent, button.title, pane.querySelector('.zelvaquip-folder-hint')!.textContent]).toEqual(['Switch folder…', 'Notes', 'Notes']);
  });
});
