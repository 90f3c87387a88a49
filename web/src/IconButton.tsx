// A small button that shows only a symbol; its tooltip text is also its accessible name.
import { Glyph } from "./Glyph";

export interface IconButtonProps {
  symbol: string;
  label: string;
  onClick: () => void;
}

export function IconButton({ symbol, label, onClick }: IconButtonProps) {
  return (
    <button type="button" className="small icon" title={label} aria-label={label} onClick={onClick}>
      <Glyph symbol={symbol} />
    </button>
  );
}
