// Unmounts every rendered view after each test and removes the fake page interface.
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

afterEach(() => {
  cleanup();
  delete window.__QUENBAR__;
});
