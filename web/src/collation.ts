// Name order of the archive views: German collation with digit runs compared as numbers, so
// "Folge 2" sorts before "Folge 10".
const NAME_COLLATOR = new Intl.Collator("de", { numeric: true });

export const compareNames: (a: string, b: string) => number = NAME_COLLATOR.compare;

/** Lower-cases by the German rules, as the filter compares names. */
export function lowerDe(text: string): string {
  return text.toLocaleLowerCase("de");
}
