// A dialog box above the whole window. A click on the backdrop outside the box counts as
// cancelling; clicks inside the box do not reach the backdrop.
import type { ReactNode } from "react";

export interface ModalProps {
  small?: boolean;
  onCancel: () => void;
  children: ReactNode;
}

export function Modal({ small = false, onCancel, children }: ModalProps) {
  return (
    <div className="modal-backdrop" onClick={onCancel}>
      <div className={small ? "modal small" : "modal"} role="dialog" onClick={(event) => event.stopPropagation()}>
        {children}
      </div>
    </div>
  );
}
