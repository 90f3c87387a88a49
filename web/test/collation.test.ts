import { describe, expect, it } from "vitest";
import { primaryKey, sortByName } from "../src/collation";

const COLLATOR = new Intl.Collator("de", { numeric: true });

/** A reproducible mix of names: digits with leading zeros, umlauts, ß, case, punctuation, rare letters. */
function corpus(count: number): string[] {
  const parts = ["a", "A", "ä", "Ä", "b", "o", "ö", "Ö", "ss", "ß", "z", "Z", "é", "æ", "ø", " ", "-", "_", ".", "–", "’", "„", "…", "0", "00", "01", "1", "2", "9", "10", "010", "100", "Folge ", "Track ", "\u00ad", "ł", "Ω"];
  let seed = 42;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return seed / 2 ** 31;
  };
  const names: string[] = [];
  for (let i = 0; i < count; i += 1) {
    let name = "";
    const length = 1 + Math.floor(random() * 5);
    for (let j = 0; j < length; j += 1) name += parts[Math.floor(random() * parts.length)];
    names.push(name);
  }
  return names;
}

describe("sortByName", () => {
  it.each([false, true])("gives exactly the collator's stable order (descending %s)", (descending) => {
    const names = corpus(4000);
    const expected = [...names].sort((a, b) => (descending ? -1 : 1) * COLLATOR.compare(a, b));
    expect(sortByName(names, (name) => name, descending)).toEqual(expected);
  });

  it.each([
    [["Folge 10", "Folge 9", "folge 2"], ["folge 2", "Folge 9", "Folge 10"]],
    [["Zebra", "Äpfel", "apfel 10", "apfel 9"], ["Äpfel", "apfel 9", "apfel 10", "Zebra"]],
    [["Straße", "Strasse", "Strand"], ["Strand", "Strasse", "Straße"]],
    [["b", "a01", "a1", "a001"], ["a01", "a1", "a001", "b"]],
  ])("%j → %j", (names, sorted) => {
    expect(sortByName(names, (name) => name)).toEqual(sorted);
  });

  it("leaves names with characters of unknown weight to the collator", () => {
    expect(primaryKey("Ωmega")).toBeNull();
    expect(primaryKey("Trenn\u00adstrich")).toBeNull();
    expect(primaryKey("Hörspiel 10 – Teil 2.mp3")).not.toBeNull();
  });
});
