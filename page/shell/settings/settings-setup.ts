// Settings as the shell builds it: the view, its two built-in panes and the
// effects of the preferences they change. Other parts of the page put their
// panes in with `settings.register` (Agents, Account & sync, Storage,
// Trash & history, Updates); each category keeps its place in the list
// whoever registers first.
import type { PreferenceName, Preferences } from '../preferences';
import { AppearancePane } from './appearance-pane';
import { EditorPane } from './editor-pane';
import { PreferenceEffects, type PreferenceTargets } from './preference-effects';
import { Settings, type SettingsHost } from './settings-view';

export interface SettingsSetup {
  settings: Settings;
  effects: PreferenceEffects;
}

export function setUpSettings(host: SettingsHost, prefs: Preferences, targets: Omit<PreferenceTargets, 'appearance' | 'editorPane'>): SettingsSetup {
  const settings = new Settings(host);
  // A choice goes through the preferences object (which keeps it, and sends
  // an account's to the server), then takes effect at once.
  const set = (name: PreferenceName, value: string) => {
    prefs.set(name, value);
    effects.apply();
  };
  const appearance = new AppearancePane(set);
  const editorPane = new EditorPane(set);
  const effects = new PreferenceEffects(prefs, { ...targets, appearance, editorPane });
  settings.register({ id: 'appearance', build: (pane) => pane.appendChild(appearance.el) });
  settings.register({ id: 'editor', build: (pane) => pane.appendChild(editorPane.el) });
  return { settings, effects };
}
