// Where the top bar stands. Above the panes it stays in view while the text
// scrolls (the narrow layout, split view, under a hidden macOS title bar);
// otherwise it scrolls away with the text, at its top, and leaves the page
// to the words. The vim group follows: into the top bar on the narrow
// layout, at the start of the status bar elsewhere.

export interface TopBarElements {
  topBar: HTMLElement;
  scroller: HTMLElement;
  panes: HTMLElement;
  noteActions: HTMLElement;
  vimGroup: HTMLElement;
  status: HTMLElement;
}

export interface TopBarLayout {
  narrow: boolean;
  split: boolean;
  mac: boolean;
}

/** Whether the top bar stands above the panes. */
export function topBarFixed(layout: TopBarLayout): boolean {
  return layout.narrow || layout.split || layout.mac;
}

/** Moves the top bar and the vim group where the layout wants them; moves nothing that is in place. */
export function placeTopBar(els: TopBarElements, layout: TopBarLayout): void {
  const { topBar, scroller, panes, noteActions, vimGroup, status } = els;
  if (topBarFixed(layout)) {
    if (topBar.nextElementSibling !== panes) panes.before(topBar);
  } else if (scroller.firstElementChild !== topBar) {
    scroller.prepend(topBar);
  }
  topBar.classList.toggle('zelvaquip-topbar-fixed', topBarFixed(layout));
  if (layout.narrow) {
    if (vimGroup.nextElementSibling !== noteActions) noteActions.before(vimGroup);
  } else if (status.firstElementChild !== vimGroup) {
    status.prepend(vimGroup);
  }
}

export interface TopTitleHost {
  title: HTMLElement;
  scroller: HTMLElement;
  editorHost: HTMLElement;
  narrow(): boolean;
  sidebarOpen(): boolean;
  /** The open note's title (the title line's text as the list shows it). */
  noteTitle(): string;
}

/**
 * The top bar's title: on the narrow layout with the editor page shown, once
 * the note's title line has scrolled above the text area, the bar names
 * the note visibly. A title line no longer drawn has scrolled far away.
 */
export function updateTopTitle(host: TopTitleHost): void {
  let shown = false;
  if (host.narrow() && !host.sidebarOpen() && host.scroller.scrollTop > 0) {
    const line = host.editorHost.querySelector('[data-line="0"]');
    shown = !line || line.getBoundingClientRect().bottom <= host.scroller.getBoundingClientRect().top;
  }
  // Shown or not, the bar's heading names the note for screen readers.
  const text = host.noteTitle() || 'Untitled';
  if (host.title.textContent !== text) host.title.textContent = text;
  host.title.classList.toggle('zelvaquip-top-title-shown', shown);
}

/**
 * The update indicator follows the sidebar: in its header on the narrow
 * layout, just above its footer on a wide one, and at the start of the
 * status bar while the sidebar is closed.
 */
export function placeUpdateIndicator(els: { sidebar: HTMLElement; status: HTMLElement }, narrow: boolean, sidebarOpen: boolean): void {
  const indicator = els.sidebar.ownerDocument.querySelector<HTMLElement>('.zelvaquip-update-indicator');
  if (!indicator) return;
  if (!sidebarOpen) {
    if (els.status.firstElementChild !== indicator) els.status.prepend(indicator);
    return;
  }
  const header = els.sidebar.querySelector('.zelvaquip-sidebar-header');
  const footer = els.sidebar.querySelector('.zelvaquip-sidebar-footer');
  if (narrow && header && indicator.parentElement !== header) header.appendChild(indicator);
  else if (!narrow && footer && footer.previousElementSibling !== indicator) footer.before(indicator);
}
