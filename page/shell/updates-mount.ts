/**
 * Puts the updates panel into the running shell: the "Updates" category of
 * Settings, the indicator in the sidebar header and the dialog in the
 * overlay layer, over the real bridge, server and clock.
 */
import { checkForUpdates, getUpdateStatus, restartIntoUpdate } from '../bridge/native';
import { h } from './dom';
import { documentAssets, fetchReleaseNotes } from './release-notes';
import type { SettingsPanel } from './settings-panel';
import type { Timers } from './timers';
import { updatesPanel } from './updates-panel';
import { formatDateTime } from './time-format';

export interface UpdatesMount {
  settings: SettingsPanel;
  /** Where the indicator goes (the sidebar header). */
  indicatorSlot: HTMLElement;
  /** Where the dialog goes (the overlay layer). */
  overlays: HTMLElement;
  /** Saves every unsaved change; true when all was saved. */
  save: () => Promise<boolean>;
  timers: Timers;
  nativeShell: boolean;
}

export function mountUpdates(mount: UpdatesMount): void {
  const panel = h('div', { class: 'zelvaquip-updates-pane' });
  let refresh: () => void = () => undefined;
  mount.settings.register({
    id: 'updates',
    label: 'Updates',
    build: (pane) => {
      pane.appendChild(panel);
      refresh();
    },
  });
  const button = mount.settings.el.querySelector<HTMLElement>('[data-category="updates"]');
  if (!button) return;
  const indicator = h('button', { class: 'zelvaquip-btn zelvaquip-update-indicator', type: 'button', hidden: true }, h('span', { class: 'zelvaquip-icon zelvaquip-icon-updates', 'aria-hidden': 'true' }, '↻'), 'Update');
  mount.indicatorSlot.appendChild(indicator);
  const origin = mount.nativeShell ? __ZQ_SYNC_ORIGIN__.replace(/\/+$/, '') : location.origin;
  refresh = updatesPanel({ button, panel }, mount.save, {
    indicator,
    shell: mount.overlays,
    web: !mount.nativeShell,
    host: {
      getStatus: getUpdateStatus,
      check: checkForUpdates,
      restart: restartIntoUpdate,
      reload: () => location.reload(),
      releaseNotes: (version) => fetchReleaseNotes(version, { origin, fetch: (...args) => fetch(...args), loadedAssets: () => documentAssets(document) }),
      timers: mount.timers,
      formatTime: formatDateTime,
      doc: document,
      win: window,
    },
  });
}
