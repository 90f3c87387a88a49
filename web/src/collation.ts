// Name order of the archive views: German collation with digit runs compared as numbers, so
// "Folge 2" sorts before "Folge 10".
//
// Comparing through Intl.Collator costs about a microsecond per call, which makes sorting a
// folder of 100,000 entries take a second. Sorting therefore first compares cheap keys: a name
// made only of characters whose primary collation weight the engine's own collator reports
// (ASCII, some typographic marks, and Latin letters that equal an ASCII letter at base strength,
// such as "ä" or "É")
// becomes a string of those weights, with each digit run as one number token. Two different keys
// order exactly as the collator's primary level does; equal keys, and names with any other
// character, are compared by the collator itself, so the result is always the collator's order.

const COLLATOR = new Intl.Collator("de", { numeric: true });
const BASE = new Intl.Collator("de", { sensitivity: "base" });

export const compareNames: (a: string, b: string) => number = COLLATOR.compare;

/** Lower-cases by the German rules, as the filter compares names. */
export function lowerDe(text: string): string {
  return text.toLocaleLowerCase("de");
}

const FIRST_WEIGHT = 0x100;

interface Weights {
  single: Map<string, string>;
  number: string;
}

// Typographic characters common in names. Each is taken only when the collator shows it has one
// primary weight of its own; one that expands to several weights is left to the slow path.
const EXTRA_CHARACTERS = "\u00a0–—‘’‚“”„«»‹›·•°§€´";

function sign(value: number): number {
  return value < 0 ? -1 : value > 0 ? 1 : 0;
}

/** Whether `char` orders against `other` by its first weight alone, whatever follows either. */
function ordersByOneWeight(char: string, other: string): boolean {
  const plain = sign(BASE.compare(char, other));
  if (plain === 0) return true;
  return sign(BASE.compare(`${char} `, `${other}zz`)) === plain && sign(BASE.compare(`${other} `, `${char}zz`)) === -plain;
}

function buildWeights(): Weights {
  const ascii: string[] = [];
  for (let code = 0x20; code < 0x7f; code += 1) ascii.push(String.fromCharCode(code));
  // A character that the collator ignores has no weight of its own; names with it take the slow path.
  const pool = ascii.filter((char) => BASE.compare(char, "") !== 0);
  for (const char of EXTRA_CHARACTERS) {
    if (BASE.compare(char, "") !== 0 && pool.every((other) => ordersByOneWeight(char, other))) pool.push(char);
  }
  pool.sort(BASE.compare);
  const single = new Map<string, string>();
  let weight = FIRST_WEIGHT;
  let previous: string | undefined;
  for (const char of pool) {
    if (previous !== undefined && BASE.compare(previous, char) !== 0) weight += 1;
    previous = char;
    single.set(char, String.fromCharCode(weight));
  }
  const letters = ascii.filter((char) => /[A-Za-z]/.test(char));
  for (let code = 0xc0; code < 0x250; code += 1) {
    const char = String.fromCharCode(code);
    const same = letters.find((letter) => BASE.compare(char, letter) === 0);
    if (same !== undefined) single.set(char, single.get(same) as string);
  }
  if (BASE.compare("ß", "ss") === 0) single.set("ß", `${single.get("s")}${single.get("s")}`);
  return { single, number: single.get("0") as string };
}

let weights: Weights | null = null;

function isDigit(code: number): boolean {
  return code >= 48 && code <= 57;
}

/** The primary key of a name, or null when the name holds a character without a known weight. */
export function primaryKey(name: string): string | null {
  weights ??= buildWeights();
  let key = "";
  let i = 0;
  while (i < name.length) {
    const code = name.charCodeAt(i);
    if (isDigit(code)) {
      let end = i;
      while (end < name.length && isDigit(name.charCodeAt(end))) end += 1;
      let start = i;
      while (start < end - 1 && name.charCodeAt(start) === 48) start += 1;
      const digits = name.charCodeAt(start) === 48 ? "" : name.slice(start, end);
      // Number token: the digit group's weight, the count of significant digits, the digits.
      key += weights.number + String.fromCharCode(FIRST_WEIGHT + digits.length) + digits;
      i = end;
      continue;
    }
    const weight = weights.single.get(name[i]);
    if (weight === undefined) return null;
    key += weight;
    i += 1;
  }
  return key;
}

/**
 * Sorts items by name in the collator's order (stable: equal names keep their order);
 * `descending` reverses the comparison, not the result.
 */
export function sortByName<T>(items: readonly T[], nameOf: (item: T) => string, descending = false): T[] {
  const names = items.map(nameOf);
  const keys = names.map(primaryKey);
  const order = items.map((_, index) => index);
  const sign = descending ? -1 : 1;
  order.sort((i, j) => {
    const a = keys[i];
    const b = keys[j];
    if (a !== null && b !== null && a !== b) return a < b ? -sign : sign;
    return sign * COLLATOR.compare(names[i], names[j]);
  });
  return order.map((index) => items[index]);
}
