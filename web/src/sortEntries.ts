// Order of the file list: folders always before files, then by the chosen key. Array sort is
// stable, so entries that compare equal keep the server's order in both directions.
import { compareNames } from "./collation";
import type { DirEntry } from "./types";

export type SortKey = "name" | "size" | "date";
export type SortDirection = "asc" | "desc";

function compareDates(a: DirEntry, b: DirEntry): number {
  const left = a.lastModified ?? "";
  const right = b.lastModified ?? "";
  return left < right ? -1 : left > right ? 1 : 0;
}

const COMPARERS: Record<SortKey, (a: DirEntry, b: DirEntry) => number> = {
  name: (a, b) => compareNames(a.name, b.name),
  size: (a, b) => a.size - b.size,
  date: compareDates,
};

export function sortEntries(entries: readonly DirEntry[], key: SortKey, direction: SortDirection): DirEntry[] {
  const folders: DirEntry[] = [];
  const files: DirEntry[] = [];
  for (const entry of entries) (entry.isDir ? folders : files).push(entry);
  const compare = COMPARERS[key];
  const ordered = direction === "asc" ? compare : (a: DirEntry, b: DirEntry) => compare(b, a);
  folders.sort(ordered);
  files.sort(ordered);
  return folders.concat(files);
}
