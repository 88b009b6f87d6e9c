// Where Settings stands lives in the browser history, so the system's back
// gesture and a reload land in a consistent view. These functions read and
// write the two members Settings keeps in a history state; every other
// member of the state is kept as it is.
import { INDEX } from './categories';

export const PANE_MEMBER = 'zelvaquipSettings';
export const DEPTH_MEMBER = 'zelvaquipSettingsDepth';
export const TAGS_MEMBER = 'zelvaquipTags';
export const EDITOR_MEMBER = 'zelvaquipEditor';

export interface SettingsEntry {
  /** The pane key, or "index" for the category list. */
  pane: string;
  /** How many history entries Settings has pushed, this one included. */
  depth: number;
}

type State = Record<string, unknown>;

function members(state: unknown): State {
  return state && typeof state === 'object' ? (state as State) : {};
}

/** The Settings entry a history state holds, or null when Settings is closed there. */
export function readEntry(state: unknown): SettingsEntry | null {
  const s = members(state);
  const pane = s[PANE_MEMBER];
  if (typeof pane !== 'string') return null;
  const depth = s[DEPTH_MEMBER];
  return { pane, depth: typeof depth === 'number' && Number.isInteger(depth) && depth >= 1 ? depth : 1 };
}

/** The state with a Settings entry, other members kept. */
export function withEntry(state: unknown, entry: SettingsEntry): State {
  return { ...members(state), [PANE_MEMBER]: entry.pane, [DEPTH_MEMBER]: entry.depth };
}

/** The state without the tags page member. */
export function withoutTags(state: unknown): State {
  const copy = { ...members(state) };
  delete copy[TAGS_MEMBER];
  return copy;
}

export function hasMember(state: unknown, member: string): boolean {
  return members(state)[member] === true;
}

/**
 * The pane a key shows: "index", a key that names no category and a hidden
 * category show the category list on the narrow layout and Appearance on a
 * wide one.
 */
export function resolvePane(key: string, narrow: boolean, shown: (key: string) => boolean): string {
  if (key !== INDEX && shown(key)) return key;
  return narrow ? INDEX : 'appearance';
}

/** What opening a pane does to the history. */
export type OpenStep = { push: SettingsEntry } | { replace: SettingsEntry };

/**
 * The history steps that open pane `key` from the entry now current (after
 * a tags page was turned into the category list). `shownNow` is the pane
 * the current entry shows; `signInFromOther` is true when `key` is the
 * sign-in page and another pane is open.
 */
export function openSteps(key: string, current: SettingsEntry | null, shownNow: string | null, narrow: boolean, signInFromOther: boolean): OpenStep[] {
  const steps: OpenStep[] = [];
  let at = current;
  let showing = shownNow;
  if (!at && narrow && key !== INDEX) {
    at = { pane: INDEX, depth: 1 };
    showing = INDEX;
    steps.push({ push: at });
  }
  if (!at) steps.push({ push: { pane: key, depth: 1 } });
  else if (key === showing) steps.push({ replace: { pane: key, depth: at.depth } });
  else if (!current || signInFromOther || (narrow && showing === INDEX)) steps.push({ push: { pane: key, depth: at.depth + 1 } });
  else steps.push({ replace: { pane: key, depth: at.depth } });
  return steps;
}
