// A symbol that serves as an icon, drawn with the page's one monochrome symbol font (styles.css),
// so that no symbol turns into a colour emoji or a missing-glyph box.
export function Glyph({ symbol }: { symbol: string }) {
  return <span className="glyph">{symbol}</span>;
}
