// Entry of the page: renders the application once into the page's root element.
import { createRoot } from "react-dom/client";
import { AppRoot } from "./AppRoot";
import "./styles.css";

const root = document.getElementById("root");
if (root !== null) {
  createRoot(root).render(<AppRoot />);
}
