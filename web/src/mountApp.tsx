// Renders the application into the page's root element. A fault while drawing that no view
// handles makes React drop the whole tree; the root then shows the fault line in its place.
import type { ComponentType } from "react";
import { createRoot, type Root } from "react-dom/client";
import { AppRoot } from "./AppRoot";
import { FaultView } from "./FaultView";

export function mountApp(element: HTMLElement, App: ComponentType = AppRoot): Root {
  let faulted = false;
  const root = createRoot(element, {
    onUncaughtError: (error) => {
      console.error(error);
      if (faulted) return;
      faulted = true;
      root.render(<FaultView />);
    },
  });
  root.render(<App />);
  return root;
}
