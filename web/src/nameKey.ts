// Primary collation keys of names. A name made only of characters whose primary collation weight
// the engine's own collator reports (ASCII, some typographic marks, and Latin letters that equal an
// ASCII letter at base strength, such as "ä" or "É") becomes a string of those weights, with each
// digit run as one number token (leading zeros dropped, then the count of digits, then the
// digits). Two different keys order exactly as the collator's primary level with numeric digit
// runs does; equal keys say nothing, and names with any other character have no key.

const BASE = new Intl.Collator("de", { sensitivity: "base" });

const FIRST_WEIGHT = 0x100;
const TABLE_SIZE = 0x2100;
const SHARP_S = 0xdf;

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

/** Weight of each UTF-16 code below TABLE_SIZE (0: none known); "€" lies above and is mapped apart. */
interface Weights {
  table: Uint16Array;
  euro: number;
  number: number;
  sharpS: boolean;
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
  const table = new Uint16Array(TABLE_SIZE);
  let euro = 0;
  let weight = FIRST_WEIGHT;
  let previous: string | undefined;
  for (const char of pool) {
    if (previous !== undefined && BASE.compare(previous, char) !== 0) weight += 1;
    previous = char;
    const code = char.charCodeAt(0);
    if (code < TABLE_SIZE) table[code] = weight;
    else if (char === "€") euro = weight;
  }
  const letters = ascii.filter((char) => /[A-Za-z]/.test(char));
  for (let code = 0xc0; code < 0x250; code += 1) {
    const same = letters.find((letter) => BASE.compare(String.fromCharCode(code), letter) === 0);
    if (same !== undefined) table[code] = table[same.charCodeAt(0)];
  }
  const sharpS = BASE.compare("ß", "ss") === 0;
  if (!sharpS) table[SHARP_S] = 0;
  return { table, euro, number: table[48], sharpS };
}

let weights: Weights | null = null;

function isDigit(code: number): boolean {
  return code >= 48 && code <= 57;
}

/** The most key codes that a name of `length` characters can give ("ß" two, a one-digit run three). */
export function keyCapacity(length: number): number {
  return length * 3;
}

/**
 * Writes the primary key of `name` into `out` from `at` on and returns its length, or -1 when the
 * name holds a character without a known weight. `out` must have keyCapacity(name.length) room.
 */
export function writeKey(name: string, out: Uint16Array, at: number): number {
  weights ??= buildWeights();
  const { table, euro, number, sharpS } = weights;
  let o = at;
  let i = 0;
  while (i < name.length) {
    const code = name.charCodeAt(i);
    if (isDigit(code)) {
      let end = i;
      while (end < name.length && isDigit(name.charCodeAt(end))) end += 1;
      let start = i;
      while (start < end && name.charCodeAt(start) === 48) start += 1;
      // Number token: the digit group's weight, the count of significant digits, the digits.
      out[o++] = number;
      out[o++] = FIRST_WEIGHT + (end - start);
      for (let d = start; d < end; d += 1) out[o++] = name.charCodeAt(d);
      i = end;
      continue;
    }
    if (code === SHARP_S && sharpS) {
      out[o++] = table[115];
      out[o++] = table[115];
    } else {
      const weight = code < TABLE_SIZE ? table[code] : code === 0x20ac ? euro : 0;
      if (weight === 0) return -1;
      out[o++] = weight;
    }
    i += 1;
  }
  return o - at;
}

/** The primary key of a name as text, or null when it has none. */
export function primaryKey(name: string): string | null {
  const out = new Uint16Array(keyCapacity(name.length));
  const length = writeKey(name, out, 0);
  return length < 0 ? null : String.fromCharCode(...out.subarray(0, length));
}
