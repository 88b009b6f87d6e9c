import type { ViewMode } from './preferences';

// How the editor area shows a note: formatted while typed, raw Markdown, or
// raw beside a preview. The values live with the other preferences.
export { VIEW_MODES, viewModeOf, type ViewMode } from './preferences';

export const VIEW_MODE_LABELS: Readonly<Record<ViewMode, string>> = { hybrid: 'Hybrid', source: 'Source', split: 'Split' };
