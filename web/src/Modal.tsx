// A modal dialog box above the whole window. While it is open the rest of the page is inert (no
// focus, no clicks, no second dialog), the keyboard focus moves into the box and Tab cycles there,
// and Escape or a click on the backdrop itself counts as cancelling. A press that starts inside
// the box and ends on the backdrop, as when selecting text in a field, cancels nothing. The focus
// goes back where it was when the dialog closes.
import { useEffect, useId, useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";

export interface ModalProps {
  title: string;
  small?: boolean;
  onCancel: () => void;
  children: ReactNode;
}

const FOCUSABLE = "button, input, select, textarea, a[href], [tabindex]";

/** The box's Tab stops in order; of a group of radio buttons only the checked one is a stop. */
function focusables(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => {
    if ((element as HTMLButtonElement).disabled || element.tabIndex < 0) return false;
    if (!(element instanceof HTMLInputElement) || element.type !== "radio" || element.checked) return true;
    const group = [...box.querySelectorAll<HTMLInputElement>('input[type="radio"]')].filter((radio) => radio.name === element.name);
    return !group.some((radio) => radio.checked) && group[0] === element;
  });
}

/** Makes every other child of the body inert while the dialog's host is there; undoes it after. */
function isolate(host: HTMLElement): () => void {
  const others = [...document.body.children].filter(
    (element): element is HTMLElement => element !== host && element instanceof HTMLElement && !element.hasAttribute("inert"),
  );
  for (const element of others) element.setAttribute("inert", "");
  return () => {
    for (const element of others) element.removeAttribute("inert");
  };
}

export function Modal({ title, small = false, onCancel, children }: ModalProps) {
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);
  const host = useRef<HTMLDivElement | null>(null);
  host.current ??= document.createElement("div");
  const pressedOnBackdrop = useRef(false);

  useEffect(() => {
    const element = host.current as HTMLDivElement;
    document.body.appendChild(element);
    const restore = isolate(element);
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    return () => {
      restore();
      element.remove();
      previous?.focus();
    };
  }, []);

  // The box's content may arrive later (the settings dialog waits for the settings): the focus
  // moves in as soon as there is something to focus, and only while it is not inside already.
  useEffect(() => {
    const element = box.current;
    if (element === null || element.contains(document.activeElement)) return;
    (focusables(element)[0] ?? element).focus();
  });

  const keyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      onCancel();
      return;
    }
    if (event.key !== "Tab" || box.current === null) return;
    const items = focusables(box.current);
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const at = document.activeElement;
    if (event.shiftKey && (at === first || !box.current.contains(at))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (at === last || !box.current.contains(at))) {
      event.preventDefault();
      first.focus();
    }
  };

  const backdropDown = (event: MouseEvent) => {
    pressedOnBackdrop.current = event.target === event.currentTarget;
  };
  const backdropClick = (event: MouseEvent) => {
    if (event.target === event.currentTarget && pressedOnBackdrop.current) onCancel();
    pressedOnBackdrop.current = false;
  };

  return createPortal(
    <div className="modal-backdrop" onMouseDown={backdropDown} onClick={backdropClick} onKeyDown={keyDown}>
      <div
        ref={box}
        className={small ? "modal small" : "modal"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
      >
        <h2 id={titleId}>{title}</h2>
        {children}
      </div>
    </div>,
    host.current,
  );
}
