import type { Preferences } from './preferences';

/** How the editor area shows a note: formatted while typed, raw Markdown, or raw beside a preview. */
export type ViewMode = 'hybrid' | 'source' | 'split';

export const VIEW_MODES: readonly ViewMode[] = ['hybrid', 'source', 'split'];

export const VIEW_MODE_LABELS: Readonly<Record<ViewMode, string>> = { hybrid: 'Hybrid', source: 'Source', split: 'Split' };

/** The stored view mode; anything unknown is the hybrid view. */
export function viewModeOf(prefs: Preferences): ViewMode {
  const stored = prefs.get('viewMode');
  return (VIEW_MODES as readonly string[]).includes(stored ?? '') ? (stored as ViewMode) : 'hybrid';
}
