// Keyboard use of elements that act like buttons without being <button>s (tree rows, breadcrumb
// parts, column headers): reachable with Tab, and Enter or Space acts as a click.
import type { KeyboardEvent } from "react";

export function onPressKey(action: () => void): (event: KeyboardEvent) => void {
  return (event) => {
    if (event.target !== event.currentTarget) return;
    if (event.key !== "Enter" && event.key !== " ") return;
    // Space would scroll the pane and Enter could reach an enclosing form.
    event.preventDefault();
    action();
  };
}
