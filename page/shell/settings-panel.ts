// The Settings view under the name the panes of other parts import.
export { Settings as SettingsPanel } from './settings/settings-view';
export type { SettingsCategory } from './settings/categories';
