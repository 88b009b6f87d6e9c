import { describe, expect, it } from 'vitest';
import { canPickFolders, pickFolder } from './folder-picker';

type Permission = PermissionState | 'throws' | undefined;

// A window whose picker answers with a handle of the given permissions.
function browser(pick: 'handle' | 'cancel', query: Permission, request: Permission) {
  const answer = (state: Permission) =>
    state === undefined ? undefined : async () => (state === 'throws' ? Promise.reject(new Error('denied')) : state);
  const handle = { name: 'Notes', queryPermission: answer(query), requestPermission: answer(request) };
  return {
    handle,
    scope: {
      showDirectoryPicker: async (options: { mode: string }) => {
        if (options.mode !== 'readwrite') throw new Error('read-only asked');
        if (pick === 'cancel') throw new DOMException('The user aborted a request.', 'AbortError');
        return handle;
      },
    },
  };
}

describe('the folder picker', () => {
  it('is offered only where the browser has one', () => {
    expect(canPickFolders({})).toBe(false);
    expect(canPickFolders(browser('handle', 'granted', undefined).scope)).toBe(true);
  });

  it.each([
    ['granted at once', 'handle', 'granted', undefined, true],
    ['granted when asked', 'handle', 'prompt', 'granted', true],
    ['refused when asked', 'handle', 'prompt', 'denied', false],
    ['a failing permission request', 'handle', 'prompt', 'throws', false],
    ['no permission query at all', 'handle', undefined, undefined, true],
    ['a cancelled picker', 'cancel', 'granted', undefined, false],
  ] as const)('gives the folder only with write access: %s', async (_, pick, query, request, opened) => {
    const { handle, scope } = browser(pick, query, request);
    expect(await pickFolder(scope)).toBe(opened ? handle : null);
  });

  it('gives nothing without a picker', async () => {
    expect(await pickFolder({})).toBeNull();
  });
});
