// Order of the file list: folders always before files, then by the chosen key. Entries that
// compare equal keep the server's order in both directions.
import { nameOrder } from "./collation";
import type { DirEntry } from "./types";

export type SortKey = "name" | "size" | "date";
export type SortDirection = "asc" | "desc";

function compareDates(a: DirEntry, b: DirEntry): number {
  const left = a.lastModified ?? "";
  const right = b.lastModified ?? "";
  return left < right ? -1 : left > right ? 1 : 0;
}

const COMPARERS: Record<Exclude<SortKey, "name">, (a: DirEntry, b: DirEntry) => number> = {
  size: (a, b) => a.size - b.size,
  date: compareDates,
};

/** Sorts the positions `group` of `entries` in place (array sort is stable). */
function sortGroup(entries: readonly DirEntry[], group: number[], key: SortKey, direction: SortDirection): number[] {
  if (key === "name") {
    const order = nameOrder(
      group.map((index) => entries[index].name),
      direction === "desc",
    );
    return Array.from(order, (at) => group[at]);
  }
  const compare = COMPARERS[key];
  const sign = direction === "asc" ? 1 : -1;
  return group.sort((a, b) => sign * compare(entries[a], entries[b]) || a - b);
}

/** The positions of `entries` in the list's order. */
export function sortOrder(entries: readonly DirEntry[], key: SortKey, direction: SortDirection): Int32Array {
  const folders: number[] = [];
  const files: number[] = [];
  entries.forEach((entry, index) => (entry.isDir ? folders : files).push(index));
  const order = new Int32Array(entries.length);
  order.set(sortGroup(entries, folders, key, direction));
  order.set(sortGroup(entries, files, key, direction), folders.length);
  return order;
}

export function sortEntries(entries: readonly DirEntry[], key: SortKey, direction: SortDirection): DirEntry[] {
  return Array.from(sortOrder(entries, key, direction), (index) => entries[index]);
}

/**
 * Sorts lists that are mostly filtered views of one listing. The listing is sorted once per key and
 * direction; a list whose entries are a subsequence of it (the same objects, in its order, as the
 * filter gives them) takes its order from there in linear time instead of being sorted anew, and
 * comes out exactly as sorting it would give, since ties keep the listing's order either way.
 */
export class EntrySorter {
  private source: readonly DirEntry[] = [];
  private readonly sorted = new Map<string, { order: Int32Array; entries: DirEntry[] }>();

  sort(entries: readonly DirEntry[], key: SortKey, direction: SortDirection): DirEntry[] {
    const positions = entries === this.source ? null : this.positionsInSource(entries);
    if (entries !== this.source && positions === null) {
      this.source = entries;
      this.sorted.clear();
    }
    const source = this.source;
    const id = `${key} ${direction}`;
    let full = this.sorted.get(id);
    if (full === undefined) {
      const order = sortOrder(source, key, direction);
      full = { order, entries: Array.from(order, (index) => source[index]) };
      this.sorted.set(id, full);
    }
    if (positions === null) return full.entries;
    const member = new Uint8Array(source.length);
    for (let i = 0; i < positions.length; i += 1) member[positions[i]] = 1;
    const out: DirEntry[] = new Array(positions.length);
    let o = 0;
    const order = full.order;
    for (let i = 0; i < order.length; i += 1) {
      const index = order[i];
      if (member[index] === 1) out[o++] = source[index];
    }
    return out;
  }

  /** Where each entry stands in the source, or null when `entries` is no subsequence of it. */
  private positionsInSource(entries: readonly DirEntry[]): Int32Array | null {
    const source = this.source;
    if (entries.length > source.length) return null;
    const positions = new Int32Array(entries.length);
    let at = 0;
    for (let i = 0; i < entries.length; i += 1) {
      const entry = entries[i];
      while (at < source.length && source[at] !== entry) at += 1;
      if (at === source.length) return null;
      positions[i] = at;
      at += 1;
    }
    return positions;
  }
}
