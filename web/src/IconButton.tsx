// A small button that shows only a symbol; its tooltip text is also its accessible name.
export interface IconButtonProps {
  symbol: string;
  label: string;
  onClick: () => void;
}

export function IconButton({ symbol, label, onClick }: IconButtonProps) {
  return (
    <button type="button" className="small icon" title={label} aria-label={label} onClick={onClick}>
      {symbol}
    </button>
  );
}
