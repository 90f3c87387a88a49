// What the browser tests do on the page, as a person would (clicks, real key presses), and how
// they read the fake native side's state.
import { expect } from "vitest";
import type { Page } from "playwright-core";
import { artifact } from "./harness";

export interface FakeWindow {
  size?: [number, number];
  minSize?: [number, number];
  resizable?: boolean;
  maximizable?: boolean;
}

export function fake<T>(page: Page, read: string): Promise<T> {
  return page.evaluate(`JSON.parse(JSON.stringify(window.__FAKE__.${read}))`) as Promise<T>;
}

/**
 * Waits until the page has given its window `size` and centred it last, then makes the viewport
 * that size, as the native window would be.
 */
export async function followWindow(page: Page, size: [number, number]): Promise<FakeWindow> {
  const settled = async () => {
    const calls = await fake<{ cmd: string }[]>(page, "state.calls");
    const window = await fake<FakeWindow>(page, "state.window");
    return calls.at(-1)?.cmd === "plugin:window|center" && JSON.stringify(window.size) === JSON.stringify(size);
  };
  await expect.poll(settled).toBe(true);
  await page.setViewportSize({ width: size[0], height: size[1] });
  return fake<FakeWindow>(page, "state.window");
}

export const row = (page: Page, name: string) => page.locator(".file-row", { has: page.locator(`.c-name[title="${name}"]`) });
export const treeRow = (page: Page, name: string) => page.locator(".tree-row", { has: page.locator(`.tree-name[title="${name}"]`) });
export const job = (page: Page, name: string) => page.locator(".queue .job", { has: page.locator(`.job-name:text-is("${name}")`) });
export const status = (page: Page) => page.locator(".statusbar");

/** Screenshot after the progress bars' 0.4 s transition has ended. */
export async function snapshot(page: Page, name: string) {
  await page.waitForTimeout(500);
  await page.screenshot({ path: artifact(name) });
}

export async function rowNames(page: Page): Promise<string[]> {
  return page.locator(".file-row .c-name").evaluateAll((cells) =>
    cells
      .map((cell) => ({ top: parseFloat((cell.parentElement as HTMLElement).style.top), name: (cell as HTMLElement).title }))
      .sort((a, b) => a.top - b.top)
      .map((cell) => cell.name),
  );
}

/** Clicks into a field, empties it and types the text key by key, as a person does. */
export async function typeInto(page: Page, field: ReturnType<Page["getByLabel"]>, text: string) {
  await field.click();
  await page.keyboard.press("Control+a");
  await page.keyboard.press("Backspace");
  await page.keyboard.type(text);
}

export async function login(page: Page, user: string, password: string, remember: boolean) {
  await typeInto(page, page.getByLabel("Benutzer"), user);
  await typeInto(page, page.getByLabel("Passwort"), password);
  if (remember) await page.getByLabel("Angemeldet bleiben").check();
  await page.getByRole("button", { name: "Anmelden" }).click();
}

export async function dropFiles(page: Page, paths: string[]) {
  // The pane subscribes to the drag events when it is shown; a drag before that reaches nobody.
  const subscribed = () =>
    page.evaluate(() =>
      [...(window as unknown as { __FAKE__: { state: { listeners: Map<number, { event: string }> } } }).__FAKE__.state.listeners.values()]
        .some((listener) => listener.event === "drag-leave"),
    );
  await expect.poll(subscribed).toBe(true);
  await page.evaluate((dropped) => {
    const bridge = (window as unknown as { __FAKE__: { emit: (event: string, payload: unknown) => void } }).__FAKE__;
    bridge.emit("drag-enter", { paths: dropped, position: { x: 400, y: 300 } });
    bridge.emit("drag-over", { position: { x: 410, y: 310 } });
  }, paths);
  await expect.poll(() => page.locator(".dropzone").getAttribute("class")).toBe("dropzone hover");
  await page.evaluate((dropped) => {
    const bridge = (window as unknown as { __FAKE__: { emit: (event: string, payload: unknown) => void } }).__FAKE__;
    bridge.emit("drag-drop", { paths: dropped, position: { x: 410, y: 310 } });
  }, paths);
}

