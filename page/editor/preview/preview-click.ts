// What a click in the preview means, read from the marks rendering left on
// its elements. Apart from the renderer so the pane handles clicks without
// loading the Markdown code.

/** What a click in the preview asks for, if anything. */
export type PreviewClick = { kind: 'wiki'; target: string } | { kind: 'link'; address: string } | null;

export function previewClickTarget(target: EventTarget | null): PreviewClick {
  if (!(target instanceof Element)) return null;
  const wiki = target.closest('[data-wiki]');
  if (wiki) return { kind: 'wiki', target: wiki.getAttribute('data-wiki') ?? '' };
  const link = target.closest('a[data-href]');
  if (link) return { kind: 'link', address: link.getAttribute('data-href') ?? '' };
  return null;
}
