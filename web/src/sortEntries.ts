// Order of the file list: folders always before files, then by the chosen key. Array sort is
// stable, so entries that compare equal keep the server's order in both directions.
import { sortByName } from "./collation";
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

function sortGroup(group: DirEntry[], key: SortKey, direction: SortDirection): DirEntry[] {
  if (key === "name") return sortByName(group, (entry) => entry.name, direction === "desc");
  const compare = COMPARERS[key];
  return group.sort(direction === "asc" ? compare : (a, b) => compare(b, a));
}

export function sortEntries(entries: readonly DirEntry[], key: SortKey, direction: SortDirection): DirEntry[] {
  const folders: DirEntry[] = [];
  const files: DirEntry[] = [];
  for (const entry of entries) (entry.isDir ? folders : files).push(entry);
  return sortGroup(folders, key, direction).concat(sortGroup(files, key, direction));
}
