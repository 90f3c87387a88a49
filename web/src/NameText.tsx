// A server or local name inside a line of other text: isolated from its neighbours, so its own direction
// cannot reorder what stands around it, and with direction controls made visible.
import { visibleName } from "./format";

export interface NameTextProps {
  text: string;
  className?: string;
  /** Whether the whole name is also the tooltip (for places that cut it with an ellipsis). */
  withTitle?: boolean;
}

export function NameText({ text, className, withTitle = false }: NameTextProps) {
  const shown = visibleName(text);
  return (
    <bdi className={className} title={withTitle ? shown : undefined}>
      {shown}
    </bdi>
  );
}
