// Name order of the archive views: German collation with digit runs compared as numbers, so
// "Folge 2" sorts before "Folge 10".
//
// Comparing through Intl.Collator costs about a microsecond per call, which makes sorting a
// folder of 100,000 entries take a second. Names with a primary key (nameKey.ts) are therefore
// ordered by a radix sort of their keys; only names with equal keys, and names without a key,
// are compared by the collator itself. The result is always the collator's stable order.
import { keyCapacity, primaryKey, writeKey } from "./nameKey";

const COLLATOR = new Intl.Collator("de", { numeric: true });

export const compareNames: (a: string, b: string) => number = COLLATOR.compare;

/**
 * Lower-cases by the German rules, as the filter compares names. Unicode has language-specific
 * lower-casing only for Lithuanian, Turkish and Azeri, so for "de" this is the plain mapping,
 * which the engine runs several times faster than the locale-sensitive call.
 */
export function lowerDe(text: string): string {
  return text.toLowerCase();
}

export { primaryKey };

const SMALL_RANGE = 32;
const BUCKETS = 0x400;

class NameSorter {
  private readonly names: string[];
  // All keys side by side: key i is codes[start[i], start[i] + length[i]); length -1: no key.
  private readonly codes: Uint16Array;
  private readonly start: Int32Array;
  private readonly length: Int32Array;
  private readonly scratch: Int32Array;
  // The bucket of each position of the range being sorted, computed once per pass.
  private readonly buckets: Int32Array;

  constructor(names: string[]) {
    this.names = names;
    let capacity = 0;
    for (const name of names) capacity += keyCapacity(name.length);
    this.codes = new Uint16Array(capacity);
    this.start = new Int32Array(names.length);
    this.length = new Int32Array(names.length);
    let at = 0;
    names.forEach((name, index) => {
      const length = writeKey(name, this.codes, at);
      this.start[index] = at;
      this.length[index] = length;
      if (length > 0) at += length;
    });
    this.scratch = new Int32Array(names.length);
    this.buckets = new Int32Array(names.length);
  }

  /** Order of the keys of items i and j: negative, positive, or 0 when equal or either has none. */
  private compareKeys(i: number, j: number): number {
    const li = this.length[i];
    const lj = this.length[j];
    if (li < 0 || lj < 0) return 0;
    const si = this.start[i];
    const sj = this.start[j];
    const common = li < lj ? li : lj;
    for (let k = 0; k < common; k += 1) {
      const difference = this.codes[si + k] - this.codes[sj + k];
      if (difference !== 0) return difference;
    }
    return li - lj;
  }

  /** The collator's order of items i and j; ties broken by position, so the sort is stable. */
  compare = (i: number, j: number): number => {
    const byKey = this.compareKeys(i, j);
    if (byKey !== 0) return byKey;
    return COLLATOR.compare(this.names[i], this.names[j]) || i - j;
  };

  /** Whether the names of items i and j are equal for the collator. */
  equal(i: number, j: number): boolean {
    return this.compareKeys(i, j) === 0 && COLLATOR.compare(this.names[i], this.names[j]) === 0;
  }

  sort(): Int32Array {
    const keyed: number[] = [];
    const unkeyed: number[] = [];
    this.length.forEach((length, index) => (length < 0 ? unkeyed : keyed).push(index));
    const order = Int32Array.from(keyed);
    this.radix(order, 0, order.length, 0);
    if (unkeyed.length === 0) return order;
    unkeyed.sort(this.compare);
    return this.merge(order, unkeyed);
  }

  /** Stable MSD radix sort of order[lo, hi) by the key code at `depth`; all keys share what lies before. */
  private radix(order: Int32Array, lo: number, hi: number, depth: number): void {
    if (hi - lo < 2) return;
    if (hi - lo <= SMALL_RANGE) {
      this.insertionSort(order, lo, hi);
      return;
    }
    let low = BUCKETS;
    let high = 0;
    for (let p = lo; p < hi; p += 1) {
      const bucket = this.bucket(order[p], depth);
      this.buckets[p] = bucket;
      if (bucket < 0) {
        // A code beyond the bucket range: leave this range to comparisons.
        order.subarray(lo, hi).sort(this.compare);
        return;
      }
      if (bucket < low) low = bucket;
      if (bucket > high) high = bucket;
    }
    if (low === high) {
      // Every key has the same code here (a shared prefix): go one code deeper, or all keys ended.
      if (low === 0) order.subarray(lo, hi).sort(this.compare);
      else this.radix(order, lo, hi, depth + 1);
      return;
    }
    const span = high - low + 1;
    const counts = new Int32Array(span + 1);
    const buckets = this.buckets;
    for (let p = lo; p < hi; p += 1) counts[buckets[p] - low + 1] += 1;
    for (let b = 0; b < span; b += 1) counts[b + 1] += counts[b];
    const starts = counts.slice(0, span);
    for (let p = lo; p < hi; p += 1) this.scratch[lo + starts[buckets[p] - low]++] = order[p];
    order.set(this.scratch.subarray(lo, hi), lo);
    for (let b = 0; b < span; b += 1) {
      const from = lo + counts[b];
      const to = lo + counts[b + 1];
      if (to - from < 2) continue;
      // Bucket 0 holds the keys that end here: equal keys, ordered by the collator.
      if (b + low === 0) order.subarray(from, to).sort(this.compare);
      else this.radix(order, from, to, depth + 1);
    }
  }

  /**
   * Stable sort of the short range order[lo, hi) in place. A big folder ends in thousands of such
   * ranges, where a typed array's own sort spends more time setting up than comparing.
   */
  private insertionSort(order: Int32Array, lo: number, hi: number): void {
    for (let p = lo + 1; p < hi; p += 1) {
      const item = order[p];
      let q = p;
      while (q > lo && this.compare(order[q - 1], item) > 0) {
        order[q] = order[q - 1];
        q -= 1;
      }
      order[q] = item;
    }
  }

  private bucket(index: number, depth: number): number {
    if (depth >= this.length[index]) return 0;
    const code = this.codes[this.start[index] + depth] + 1;
    return code < BUCKETS ? code : -1;
  }

  private merge(keyed: Int32Array, unkeyed: number[]): Int32Array {
    const out = new Int32Array(keyed.length + unkeyed.length);
    let a = 0;
    let b = 0;
    let o = 0;
    while (a < keyed.length && b < unkeyed.length) {
      out[o++] = this.compare(keyed[a], unkeyed[b]) <= 0 ? keyed[a++] : unkeyed[b++];
    }
    while (a < keyed.length) out[o++] = keyed[a++];
    while (b < unkeyed.length) out[o++] = unkeyed[b++];
    return out;
  }
}

/**
 * The positions of `names` in the collator's order; names that compare equal keep their order,
 * also when `descending` reverses the comparison.
 */
export function nameOrder(names: readonly string[], descending = false): Int32Array {
  const sorter = new NameSorter(names as string[]);
  const order = sorter.sort();
  if (descending) {
    order.reverse();
    // Reversing also reversed each run of equal names; put each run back in its original order.
    let start = 0;
    while (start < order.length) {
      let end = start + 1;
      while (end < order.length && sorter.equal(order[end], order[end - 1])) end += 1;
      if (end - start > 1) order.subarray(start, end).sort();
      start = end;
    }
  }
  return order;
}

/** Sorts items by name in the collator's order, as `nameOrder` orders their names. */
export function sortByName<T>(items: readonly T[], nameOf: (item: T) => string, descending = false): T[] {
  return Array.from(nameOrder(items.map(nameOf), descending), (index) => items[index]);
}
