// Opening a link's address: a new browsing context that gets no handle on
// this page, so the opened site cannot navigate or script the editor.

/** Opens an address in a new browsing context without access to this page. */
export function openInNewContext(address: string): void {
  globalThis.open?.(address, '_blank', 'noopener,noreferrer');
}
