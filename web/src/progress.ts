// Width of a transfer's progress bar in percent: full once finished, else the share of bytes
// moved, never above 100, and empty while the total size is unknown.
export function progressPercent(finished: boolean, moved: number, total: number): number {
  if (finished) return 100;
  if (total > 0) return Math.min(100, (moved / total) * 100);
  return 0;
}
