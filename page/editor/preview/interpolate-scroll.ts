/**
 * The follower pane's scroll offset for the leader's offset `x`: piecewise
 * linear through the anchor pairs (leader offset, follower offset) that
 * increase in both coordinates, from (0, 0) to the two scroll ranges.
 */
export function interpolateScroll(
  x: number,
  rangeX: number,
  rangeY: number,
  pairs: ReadonlyArray<readonly [number, number]>,
): number {
  if (rangeX <= 0 || rangeY <= 0 || x <= 0) return 0;
  if (x >= rangeX) return rangeY;
  let fromX = 0;
  let fromY = 0;
  for (const [px, py] of pairs) {
    if (!(px > fromX && py > fromY && px < rangeX && py < rangeY)) continue;
    if (px >= x) return fromY + ((x - fromX) / (px - fromX)) * (py - fromY);
    fromX = px;
    fromY = py;
  }
  return fromY + ((x - fromX) / (rangeX - fromX)) * (rangeY - fromY);
}
