import { describe, expect, it } from "vitest";
import { lowerDe } from "../src/collation";
import { EntryFilter } from "../src/entryFilter";
import { EntrySorter, sortEntries, type SortDirection, type SortKey } from "../src/sortEntries";
import type { DirEntry } from "../src/types";

/** A reproducible folder: names that share prefixes and digit runs, equal names, sizes and dates. */
function folder(count: number): DirEntry[] {
  let seed = 7;
  const random = (limit: number) => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return Math.floor((seed / 2 ** 31) * limit);
  };
  const words = ["Folge ", "folge ", "Titel ", "Ärger ", "über ", "Öl ", "Straße ", "x", "10", "2", "002"];
  const entries: DirEntry[] = [];
  for (let i = 0; i < count; i += 1) {
    let name = "";
    for (let j = 0; j <= random(3); j += 1) name += words[random(words.length)];
    const isDir = random(6) === 0;
    entries.push({ name, isDir, size: isDir ? 0 : random(4) * 100, lastModified: random(5) === 0 ? null : `2024-0${1 + random(3)}-01` });
  }
  return entries;
}

const plainFilter = (entries: DirEntry[], text: string) => {
  const needle = text.trim().toLocaleLowerCase("de");
  return needle === "" ? entries : entries.filter((entry) => entry.name.toLocaleLowerCase("de").includes(needle));
};

describe("lowerDe", () => {
  it("lower-cases as the German locale does, also for the letters with special rules elsewhere", () => {
    const text = "ÄÖÜ ẞ İSTANBUL ΣΟΦΟΣ Ǆ ΑΣ. I Ì Į́ ᾈ ﬀ Ω K Å";
    expect(lowerDe(text)).toBe(text.toLocaleLowerCase("de"));
  });
});

describe("EntryFilter", () => {
  it("gives the plain filter's result while typing on, deleting and changing the text", () => {
    const entries = folder(3000);
    const filter = new EntryFilter();
    for (const text of ["f", "fo", "fol", "folge 1", "folge 10", "folge 1", "", " ÄR", " ärger über", "x", "xx", "STRASSE", "straße"]) {
      expect(filter.apply(entries, text)).toEqual(plainFilter(entries, text));
    }
  });

  it("starts afresh with a new listing", () => {
    const filter = new EntryFilter();
    const first = folder(50);
    filter.apply(first, "fo");
    const second = [...folder(80), { name: "fox", isDir: false, size: 1, lastModified: null }];
    expect(filter.apply(second, "fox")).toEqual(plainFilter(second, "fox"));
  });
});

describe("EntrySorter", () => {
  const KEYS: ReadonlyArray<[SortKey, SortDirection]> = [
    ["name", "asc"],
    ["name", "desc"],
    ["size", "asc"],
    ["size", "desc"],
    ["date", "asc"],
    ["date", "desc"],
  ];

  it.each(KEYS)("orders each filter result as sorting it would (%s %s)", (key, direction) => {
    const entries = folder(3000);
    const filter = new EntryFilter();
    const sorter = new EntrySorter();
    expect(sorter.sort(entries, key, direction)).toEqual(sortEntries(entries, key, direction));
    for (const text of ["f", "folge", "folge 1", "folge", "", "10", "über öl"]) {
      const shown = filter.apply(entries, text);
      expect(sorter.sort(shown, key, direction)).toEqual(sortEntries(shown, key, direction));
    }
  });

  it("sorts a list that is not drawn from the last listing by itself", () => {
    const sorter = new EntrySorter();
    const entries = folder(200);
    sorter.sort(entries, "name", "asc");
    const reordered = [...entries].reverse();
    expect(sorter.sort(reordered, "name", "asc")).toEqual(sortEntries(reordered, "name", "asc"));
    const other = folder(300);
    expect(sorter.sort(other, "size", "desc")).toEqual(sortEntries(other, "size", "desc"));
  });
});
