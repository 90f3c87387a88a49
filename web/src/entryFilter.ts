// The filter of the file list: the entries whose lower-cased name contains the lower-cased,
// trimmed filter text, in the listing's order. A folder may hold 100,000 entries and the filter
// runs on every key, so the lower-cased names are made once per listing, when it arrives (about a
// tenth of a microsecond per name, so the first key does not pay for them), and a text that
// extends the previous one (typing on) searches only the previous matches.
import { lowerDe } from "./collation";
import type { DirEntry } from "./types";

export class EntryFilter {
  private entries: readonly DirEntry[] = [];
  private lowered: string[] = [];
  private lastNeedle = "";
  private lastMatches: Int32Array | null = null;

  apply(entries: readonly DirEntry[], filterText: string): readonly DirEntry[] {
    if (entries !== this.entries) {
      this.entries = entries;
      this.lowered = entries.map((entry) => lowerDe(entry.name));
      this.lastMatches = null;
    }
    const needle = lowerDe(filterText.trim());
    if (needle === "") {
      this.lastMatches = null;
      return entries;
    }
    const lowered = this.lowered;
    const previous = this.lastMatches !== null && needle.includes(this.lastNeedle) ? this.lastMatches : null;
    const limit = previous === null ? entries.length : previous.length;
    const matches = new Int32Array(limit);
    let count = 0;
    for (let i = 0; i < limit; i += 1) {
      const index = previous === null ? i : previous[i];
      if (lowered[index].includes(needle)) matches[count++] = index;
    }
    this.lastNeedle = needle;
    this.lastMatches = matches.subarray(0, count);
    return Array.from(this.lastMatches, (index) => entries[index]);
  }
}
