/**
 * The shell's one date-and-time format ("medium" date, "short" time in the
 * user's locale), built on first use: the first `Intl.DateTimeFormat` of a
 * page loads the locale's calendar data, which costs tens of milliseconds,
 * and start-up shows no time at all.
 */
let formatter: Intl.DateTimeFormat | null = null;

export function formatDateTime(ms: number): string {
  formatter ??= new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });
  return formatter.format(ms);
}
