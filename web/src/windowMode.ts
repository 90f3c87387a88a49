// Window size and flags for the two views. The login form is a small fixed window; the archive
// browser is a large resizable one. Each operation waits for the previous one, and the first
// failure ends the sequence.
import { center, setMaximizable, setMinSize, setResizable, setSize } from "./shell";

export type WindowMode = "login" | "main";

interface ModeValues {
  resizable: boolean;
  maximizable: boolean;
  minimum: [number, number];
  size: [number, number];
}

const MODES: Record<WindowMode, ModeValues> = {
  login: { resizable: false, maximizable: false, minimum: [380, 460], size: [380, 460] },
  main: { resizable: true, maximizable: true, minimum: [760, 520], size: [1100, 720] },
};

export async function applyWindowMode(mode: WindowMode): Promise<void> {
  const values = MODES[mode];
  await setResizable(values.resizable);
  await setMaximizable(values.maximizable);
  await setMinSize(values.minimum[0], values.minimum[1]);
  await setSize(values.size[0], values.size[1]);
  await center();
}
