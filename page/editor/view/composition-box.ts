// While an input method composes, the input area itself shows the composed
// text at the caret: the editor's drawn lines learn of it only at the end.
// The area also holds the lines around the caret for screen readers, so
// during a composition it is narrowed to the composed text and scrolled to
// it; otherwise the rest of the caret's line would show beside it.

/** Measures text in the area's font; null where no canvas is available. */
type Measure = (text: string) => number;

export class CompositionBox {
  private measure: Measure | null | undefined;

  constructor(private readonly area: HTMLTextAreaElement) {}

  /** Shows only `composed`, which follows `before` on its line in the area. */
  fit(before: string, composed: string): void {
    const measure = this.measurer();
    if (measure === null) return;
    this.area.style.width = `${Math.ceil(measure(composed)) + 2}px`;
    this.area.scrollLeft = Math.floor(measure(before));
  }

  reset(): void {
    this.area.style.removeProperty('width');
    this.area.scrollLeft = 0;
  }

  private measurer(): Measure | null {
    if (this.measure !== undefined) return this.measure;
    const canvas = document.createElement('canvas');
    const context = typeof canvas.getContext === 'function' ? canvas.getContext('2d') : null;
    if (!context) return (this.measure = null);
    const style = getComputedStyle(this.area);
    const font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    // The area keeps white space as it is; a tab advances to the next stop of 8.
    this.measure = (text) => {
      context.font = font;
      return context.measureText(text.replace(/\t/g, '        ')).width;
    };
    return this.measure;
  }
}
