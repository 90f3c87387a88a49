// The details a user meets first, in a real browser against the fake native bridge: the settings
// dialog's layout and fields, modal dialogs and keyboard use, the layout of the transfer lists,
// the symbol font, bad payloads and names with direction controls. Screenshots of these views in
// both colour schemes go to the test artifacts.
import { describe, expect, it } from "vitest";
import type { CDPSession, Page } from "playwright-core";
import { dropFiles, fake, followWindow, snapshot, treeRow, typeInto } from "./actions";
import { openApp, sharedBrowser } from "./harness";

const shared = sharedBrowser();

const LONG_FOLDER = `/home/anna/${"Sehr langer Ordnername mit vielen Wörtern/".repeat(6)}Ziel`;
const LONG_ERROR =
  "Einstellungen konnten nicht gespeichert werden: Die Datei settings.json ist schreibgeschützt oder der Datenträger ist voll. Bitte Rechte und freien Platz prüfen.";
const NET_ERROR = "Server nicht erreichbar. Bitte Internetverbindung prüfen. (error sending request) – nach drei Versuchen aufgegeben";
const MIB = 1024 * 1024;

/** Logged in through the saved login, with the given lines run on the fake first. */
async function loggedIn(scheme: "light" | "dark", setup = "", size: [number, number] = [1100, 720]) {
  const prepare = `window.__FAKE__.state.saved = { username: "anna", password: "geheim" };\n${setup}`;
  const opened = await openApp(shared.browser, shared.server.url, scheme, prepare);
  await opened.page.getByTitle("Abmelden (anna)").waitFor();
  await followWindow(opened.page, [1100, 720]);
  if (size[0] !== 1100 || size[1] !== 720) await opened.page.setViewportSize({ width: size[0], height: size[1] });
  return opened;
}

async function box(page: Page, selector: string) {
  const found = await page.locator(selector).first().boundingBox();
  if (found === null) throw new Error(`${selector} is not shown`);
  return found;
}

/** Whether the focused element lies inside the dialog box. */
const focusInDialog = (page: Page) => page.evaluate(() => document.activeElement?.closest(".modal") !== null);

/** Presses Tab until `check` holds for the focused element, at most `limit` times. */
async function tabUntil(page: Page, check: string, limit = 40): Promise<void> {
  for (let i = 0; i < limit; i += 1) {
    await page.keyboard.press("Tab");
    if (await page.evaluate(check)) return;
  }
  throw new Error(`Tab never reached ${check}`);
}

const DOWNLOADS = `
  const d = (id, name, state, total, done, error) =>
    ({ id, name, remotePath: "/" + name, localPath: "/home/anna/Downloads/" + name, total, done, speed: 0, state, error: error ?? null });
  window.__FAKE__.state.settings.parallel = 1;
  window.__FAKE__.state.downloads = [
    d(1, "Läuft lange.m4b", "running", 900 * ${MIB}, 10 * ${MIB}),
    d(2, "Wartet.mp3", "queued", 20 * ${MIB}, 0),
    d(3, "Pausiert.mp3", "paused", 10 * ${MIB}, 4 * ${MIB}),
    d(4, "Fertig.mp3", "done", 3 * ${MIB}, 3 * ${MIB}),
    d(5, "Kaputt.flac", "error", 40 * ${MIB}, 12 * ${MIB}, ${JSON.stringify(NET_ERROR)}),
    d(6, "Abgebrochen.mp3", "canceled", 5 * ${MIB}, 1 * ${MIB}),
    d(7, "Schon da.mp3", "skipped", 2 * ${MIB}, 0),
  ];
  window.__FAKE__.state.nextId = 100;
`;

describe("settings dialog", () => {
  it.each(["light", "dark"] as const)("keeps a long folder on one line and Speichern reachable in the smallest window (%s)", async (scheme) => {
    const setup = `Object.assign(window.__FAKE__.state.settings, { targetMode: "custom", customDir: ${JSON.stringify(LONG_FOLDER)} });
      window.__FAKE__.state.saveError = ${JSON.stringify(LONG_ERROR)};`;
    const { page, problems } = await loggedIn(scheme, setup, [760, 520]);
    await page.getByRole("button", { name: "Einstellungen" }).click();
    const dialog = page.getByRole("dialog", { name: "Einstellungen" });
    await dialog.waitFor();
    const modal = await box(page, ".modal");
    expect(modal.width).toBeLessThanOrEqual(760 - 32);
    const change = await box(page, 'button:text-is("Ändern …")');
    expect(change.x + change.width).toBeLessThanOrEqual(modal.x + modal.width - 20);
    const path = page.locator(".modal .path");
    expect(await path.getAttribute("title")).toBe(LONG_FOLDER);
    const cut = await path.evaluate((element) => ({ scroll: element.scrollWidth, client: element.clientWidth, height: element.clientHeight }));
    expect(cut.scroll).toBeGreaterThan(cut.client);
    expect(cut.height).toBeLessThan(20);

    await page.getByRole("button", { name: "Speichern" }).click();
    await page.getByText(LONG_ERROR).waitFor();
    expect((await box(page, ".modal .error")).height).toBeGreaterThan(20);
    const save = await box(page, 'button:text-is("Speichern")');
    expect(save.y).toBeGreaterThanOrEqual(0);
    expect(save.y + save.height).toBeLessThanOrEqual(520);
    await snapshot(page, `settings-small-${scheme}.png`);
    await page.evaluate(() => {
      (window as unknown as { __FAKE__: { state: { saveError: unknown } } }).__FAKE__.state.saveError = null;
    });
    await page.mouse.click(save.x + save.width / 2, save.y + save.height / 2);
    await dialog.waitFor({ state: "detached" });
    expect(problems).toEqual([]);
    await page.close();
  });

  it.each(["light", "dark"] as const)("keeps its size while the focus moves and rings the focused radio button round (%s)", async (scheme) => {
    const { page, problems } = await loggedIn(scheme);
    await page.getByRole("button", { name: "Einstellungen" }).click();
    await page.getByRole("dialog", { name: "Einstellungen" }).waitFor();
    // The heights of the box and of each of its groups, and how the focused control is ringed.
    const layout = () =>
      page.evaluate(() => ({
        heights: [".modal", ".modal fieldset"].flatMap((selector) => [...document.querySelectorAll(selector)].map((element) => element.getBoundingClientRect().height)),
        focused: (document.activeElement as HTMLInputElement).type,
      }));
    const ring = () =>
      page.evaluate(() => {
        const style = getComputedStyle(document.activeElement as Element);
        return { outline: style.outlineStyle, offset: parseFloat(style.outlineOffset), radius: style.borderRadius };
      });
    const opened = await layout();
    expect(opened.focused).toBe("radio");
    const round = await ring();
    expect(round.outline).toBe("solid");
    expect(round.offset).toBeGreaterThanOrEqual(0);
    expect(round.radius).toBe("50%");
    await snapshot(page, `settings-focus-${scheme}.png`);
    const moves: Array<[string, string]> = [
      ["ArrowDown", "radio"],
      ["ArrowUp", "radio"],
      ["Tab", "select-one"],
      ["Shift+Tab", "radio"],
      ["Tab", "select-one"],
      ["Tab", "range"],
    ];
    for (const [key, focused] of moves) {
      await page.keyboard.press(key);
      expect(await layout()).toEqual({ heights: opened.heights, focused });
    }
    await page.keyboard.press("Escape");
    expect(problems).toEqual([]);
    await page.close();
  });

  it("applies the bandwidth rule to what was typed", async () => {
    const { page } = await loggedIn("light");
    const cases: Array<[string, string, number]> = [
      ["-5", "-5", 0],
      ["1e3", "1e3", 1000],
      ["", "", 0],
      ["250", "250", 250],
    ];
    for (const [typed, shown, saved] of cases) {
      await page.getByRole("button", { name: "Einstellungen" }).click();
      const field = page.getByRole("spinbutton", { name: "Bandbreitenlimit" });
      await typeInto(page, field, typed);
      expect(await field.inputValue()).toBe(shown);
      await page.getByRole("button", { name: "Speichern" }).click();
      await page.getByRole("dialog").waitFor({ state: "detached" });
      expect(await fake<{ bandwidthKbps: number }>(page, "state.settings")).toMatchObject({ bandwidthKbps: saved });
    }
    await page.close();
  });

  it("closes on a click on the backdrop itself, not when a press inside the box ends there", async () => {
    const { page } = await loggedIn("light");
    await page.getByRole("button", { name: "Einstellungen" }).click();
    await page.getByLabel("Desktop").click();
    const field = await box(page, 'input[type="number"]');
    await page.mouse.move(field.x + 5, field.y + field.height / 2);
    await page.mouse.down();
    await page.mouse.move(field.x + field.width / 2, field.y + field.height / 2, { steps: 3 });
    await page.mouse.move(8, 8, { steps: 5 });
    await page.mouse.up();
    expect(await page.getByRole("dialog").count()).toBe(1);
    expect(await page.getByLabel("Desktop").isChecked()).toBe(true);
    await page.mouse.move(10, 10);
    await page.mouse.down();
    await page.mouse.up();
    await page.getByRole("dialog").waitFor({ state: "detached" });
    expect(await fake<{ targetMode: string }>(page, "state.settings")).toMatchObject({ targetMode: "downloads" });
    await page.close();
  });
});

describe("keyboard", () => {
  it("dialogs are modal: focus inside, Tab stays there, no second dialog, Escape cancels", async () => {
    const { page } = await loggedIn("light");
    await tabUntil(page, `document.activeElement?.getAttribute("aria-label") === "Einstellungen"`);
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Einstellungen" }).waitFor();
    expect(await focusInDialog(page)).toBe(true);
    // With the second radio button chosen, it is the group's only Tab stop, also going backwards.
    await page.keyboard.press("ArrowDown");
    expect(await page.getByLabel("Desktop").isChecked()).toBe(true);
    for (let i = 0; i < 20; i += 1) {
      await page.keyboard.press(i % 3 === 2 ? "Shift+Tab" : "Tab");
      expect(await focusInDialog(page)).toBe(true);
    }
    // The page behind takes neither keys nor clicks.
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Einstellungen");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Abmelden?" }).waitFor();
    expect(await focusInDialog(page)).toBe(true);
    const settings = await box(page, '.toolbar button[aria-label="Einstellungen"]');
    await page.mouse.click(settings.x + settings.width / 2, settings.y + settings.height / 2);
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await page.mouse.click(settings.x + settings.width / 2, settings.y + settings.height / 2);
    await page.getByRole("dialog", { name: "Einstellungen" }).waitFor();
    for (let i = 0; i < 25; i += 1) await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    expect(await page.locator(".modal").count()).toBe(1);
    await page.close();
  });

  it("reaches tree rows, breadcrumb parts and column headers with Tab and uses them with Enter and Space", async () => {
    const { page } = await loggedIn("light");
    await treeRow(page, "Musik").waitFor();
    await tabUntil(page, `document.activeElement?.querySelector(".tree-name")?.title === "Musik"`);
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".breadcrumb").textContent()).toBe("Archiv›Musik");
    await tabUntil(page, `document.activeElement?.querySelector(".tree-name")?.title === "Album 2"`);
    await page.keyboard.press(" ");
    await expect.poll(() => page.locator(".breadcrumb").textContent()).toBe("Archiv›Musik›Album 2");
    await tabUntil(page, `document.activeElement?.textContent === "Musik" && document.activeElement.classList.contains("crumb")`);
    await page.keyboard.press(" ");
    await expect.poll(() => page.locator(".breadcrumb").textContent()).toBe("Archiv›Musik");
    await tabUntil(page, `document.activeElement?.textContent?.startsWith("Name")`);
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".filelist-head .c-name").textContent()).toBe("Name ▼");
    await page.keyboard.press("Tab");
    await page.keyboard.press(" ");
    await expect.poll(() => page.locator(".filelist-head .c-size").textContent()).toBe("Grösse ▲");
    await page.close();
  });
});

describe("transfer lists", () => {
  it.each(["light", "dark"] as const)("line up their bars, keep the head's height and show long texts as tooltips (%s)", async (scheme) => {
    const { page, problems } = await loggedIn(scheme, DOWNLOADS);
    await page.locator(".queue .job").nth(6).waitFor();
    const bars = () =>
      page.locator(".queue .job-bar").evaluateAll((elements) =>
        elements.map((element) => {
          const rect = element.getBoundingClientRect();
          return [Math.round(rect.left), Math.round(rect.right)];
        }),
      );
    const shown = await bars();
    expect(shown).toHaveLength(7);
    expect(new Set(shown.map((edges) => edges.join()))).toHaveProperty("size", 1);
    const info = page.locator(".queue .job.state-error .job-info");
    expect(await info.getAttribute("title")).toBe(`Fehler · 12 MB / 40 MB · ${NET_ERROR}`);
    await snapshot(page, `downloads-${scheme}.png`);

    const head = async () => (await box(page, ".queue .queue-head")).height;
    const withButton = await head();
    await page.getByRole("button", { name: "Erledigte entfernen" }).click();
    await page.getByRole("button", { name: "Erledigte entfernen" }).waitFor({ state: "detached" });
    expect(await head()).toBe(withButton);

    await treeRow(page, "Upload").click();
    await dropFiles(page, ["/home/anna/bild.png", "/home/anna/a.mp3", "/home/anna/b.mp3"]);
    await page.locator(".upload .job").nth(2).waitFor();
    const uploadBars = await page.locator(".upload .job-bar").evaluateAll((elements) =>
      elements.map((element) => {
        const rect = element.getBoundingClientRect();
        return `${Math.round(rect.left)},${Math.round(rect.right)}`;
      }),
    );
    expect(new Set(uploadBars).size).toBe(1);
    const uploadHead = await box(page, ".upload .queue-head");
    await snapshot(page, `uploads-${scheme}.png`);
    await page.getByRole("button", { name: "Erledigte entfernen" }).click();
    await page.getByRole("button", { name: "Erledigte entfernen" }).waitFor({ state: "detached" });
    expect((await box(page, ".upload .queue-head")).height).toBe(uploadHead.height);
    expect(problems).toEqual([]);
    await page.close();
  });
});

/** The fonts that the browser used for the text of every element that `selector` finds. */
async function fontsOf(session: CDPSession, selector: string): Promise<Array<[string, string[]]>> {
  const { root } = await session.send("DOM.getDocument", { depth: -1 });
  const { nodeIds } = await session.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector });
  const out: Array<[string, string[]]> = [];
  for (const nodeId of nodeIds) {
    const { outerHTML } = await session.send("DOM.getOuterHTML", { nodeId });
    const { fonts } = await session.send("CSS.getPlatformFontsForNode", { nodeId });
    out.push([outerHTML, fonts.map((font) => font.familyName)]);
  }
  return out;
}

/** In the page: the texts that hold a symbol of the views outside a glyph element. */
function symbolsOutsideGlyphs(): string[] {
  const symbols = /[⏻⏸✕▶⟳⚙⇩⇪▾▸▲▼📁📄📥]/u;
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const found: string[] = [];
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    if (symbols.test(node.textContent ?? "") && node.parentElement?.closest(".glyph") === null) found.push(node.textContent ?? "");
  }
  return found;
}

describe("symbols", () => {
  it("draws every symbol with the one monochrome symbol font", async () => {
    const setup = `${DOWNLOADS}\nwindow.__FAKE__.state.uploads = [{ id: 50, name: "x.mp3", size: 10, sent: 0, speed: 0, state: "queued", message: null }];`;
    const { page } = await loggedIn("light", setup);
    await page.locator(".queue .job").nth(6).waitFor();
    await treeRow(page, "Musik").waitFor();
    await page.locator(".file-row").first().waitFor();
    const session = await page.context().newCDPSession(page);
    await session.send("DOM.enable");
    await session.send("CSS.enable");
    const check = async (expected: string[]) => {
      const glyphs = await fontsOf(session, ".glyph");
      expect(new Set(glyphs.map(([html]) => html.replace(/<[^>]+>/g, "")))).toEqual(new Set(expected));
      for (const [html, fonts] of glyphs) expect([html, fonts]).toEqual([html, ["Symbola"]]);
      expect(await page.evaluate(symbolsOutsideGlyphs)).toEqual([]);
    };
    await check(["⟳", "⇩", "⚙", "⏻", "▾", "▸", "📁", "📥", "📄", "▲", "⏸", "▶", "✕"]);
    await treeRow(page, "Upload").click();
    await page.locator(".upload .job").first().waitFor();
    await check(["⟳", "⇩", "⚙", "⏻", "▾", "▸", "📁", "📥", "⇪", "⏸", "▶", "✕"]);
    await page.close();
  });
});

describe("what the native side sends", () => {
  it("drops payloads it cannot show and shows names with direction controls as they are", async () => {
    const setup = `window.__FAKE__.archive["/"].push(window.__FAKE__.file("Rechnung\\u202Egpj.exe", 1200, null));`;
    const { page, problems } = await loggedIn("light", setup);
    const trick = page.locator('.file-row .c-name[title="Rechnung[U+202E]gpj.exe"]');
    await trick.waitFor();
    expect(await trick.textContent()).toBe("📄 Rechnung[U+202E]gpj.exe");
    for (const payload of ['"abc"', "{}", "[1, null, {\"id\": 3, \"state\": \"nope\"}]", "[{\"id\": 4, \"name\": {}, \"state\": \"done\"}]"]) {
      await page.evaluate(`window.__FAKE__.emit("queue-changed", ${payload})`);
    }
    await page.evaluate(`window.__FAKE__.emit("queue-changed", [{ id: 9, name: "echt.mp3", remotePath: "/echt.mp3", localPath: "/tmp/echt.mp3",
      total: 10, done: 5, speed: 0, state: "error", error: { code: "x" } }, { id: 10, name: "falsch.mp3", state: "verloren", total: 1, done: 0, speed: 0 }])`);
    await page.locator(".queue .job").first().waitFor();
    expect(await page.locator(".queue .job-name").allTextContents()).toEqual(["echt.mp3"]);
    expect(await page.locator(".queue .job-info").textContent()).toBe("Fehler · 5 B / 10 B");
    expect(await page.locator("body").textContent()).not.toMatch(/undefined|\[object Object\]/);
    await page.getByTitle("Neu laden").click();
    await trick.waitFor();
    expect(problems).toEqual([]);
    await page.close();
  });
});
