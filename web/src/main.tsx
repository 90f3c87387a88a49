// Entry of the page: renders the application once into the page's root element.
import { mountApp } from "./mountApp";
import "./styles.css";

const root = document.getElementById("root");
if (root !== null) {
  mountApp(root);
}
