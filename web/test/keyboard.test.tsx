// The browser by keyboard and for assistive technology: modal dialogs, the elements that act as
// buttons, accessible names and roles, and names that could pass for others.
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DownloadQueuePanel } from "../src/DownloadQueuePanel";
import { visibleName } from "../src/format";
import { MainView } from "../src/MainView";
import { FakeShell, settle } from "./fakeShell";
import { ARCHIVE, browserShell, dir, file, job, rowNames, statusLine } from "./fixtures";

let shell: FakeShell;
afterEach(() => shell?.assertNoUnexpected());

const SETTINGS = { targetMode: "downloads", customDir: null, onConflict: "rename", parallel: 2, bandwidthKbps: 0 };

async function showBrowser(archive = ARCHIVE) {
  shell = browserShell(archive).reply("get_settings", SETTINGS).reply("has_saved_login", false);
  render(<MainView user="anna" onLogout={vi.fn()} />);
  await settle();
  return userEvent.setup();
}

function appContent(): HTMLElement {
  return document.querySelector(".browser")?.parentElement as HTMLElement;
}

describe("dialogs are modal", () => {
  it.each([
    ["Einstellungen", "Einstellungen", "Wenn die Datei schon existiert"],
    ["Abmelden (anna)", "Abmelden?", "Abbrechen"],
  ])("%s: focus inside, Tab cycles there, the page behind is inert, Escape cancels", async (opener, title) => {
    const typist = await showBrowser();
    const button = screen.getByRole("button", { name: opener });
    button.focus();
    await typist.keyboard("{Enter}");
    await settle();
    const box = screen.getByRole("dialog", { name: title });
    expect(box.getAttribute("aria-modal")).toBe("true");
    expect(box.contains(document.activeElement)).toBe(true);
    expect(appContent().hasAttribute("inert")).toBe(true);
    for (let i = 0; i < 12; i += 1) {
      await typist.tab();
      expect(box.contains(document.activeElement)).toBe(true);
    }
    for (let i = 0; i < 12; i += 1) {
      await typist.tab({ shift: true });
      expect(box.contains(document.activeElement)).toBe(true);
    }
    await typist.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(appContent().hasAttribute("inert")).toBe(false);
    expect(document.activeElement).toBe(button);
  });
});

describe("elements that act as buttons", () => {
  it("tree rows, breadcrumb parts and column headers are tab stops that act on Enter and Space", async () => {
    const typist = await showBrowser();
    const tree = screen.getByRole("tree");
    const musik = within(tree).getByRole("treeitem", { name: /Musik/ });
    expect(musik.tabIndex).toBe(0);
    musik.focus();
    await typist.keyboard("{Enter}");
    await settle();
    expect(document.querySelector(".breadcrumb")?.textContent).toBe("Archiv›Musik");
    expect(musik.getAttribute("aria-selected")).toBe("true");
    const album = within(tree).getByRole("treeitem", { name: /Album 2/ });
    album.focus();
    await typist.keyboard(" ");
    await settle();
    expect(rowNames()).toEqual(["01 Intro.mp3", "02 Lied.mp3"]);

    const crumb = screen.getByRole("button", { name: "Musik" });
    crumb.focus();
    await typist.keyboard(" ");
    await settle();
    expect(rowNames()).toEqual(["Album 2", "Album 10", "cover.jpg"]);
    screen.getByRole("button", { name: "Archiv" }).focus();
    await typist.keyboard("{Enter}");
    await settle();
    expect(document.querySelector(".breadcrumb")?.textContent).toBe("Archiv");

    const name = screen.getByRole("button", { name: "Name ▲" });
    name.focus();
    await typist.keyboard("{Enter}");
    expect(name.textContent).toBe("Name ▼");
    expect(rowNames()[0]).toBe("Upload");
    screen.getByRole("button", { name: /^Grösse/ }).focus();
    await typist.keyboard(" ");
    expect(screen.getByRole("button", { name: "Grösse ▲" })).toBeTruthy();
  });
});

describe("accessible names and roles", () => {
  it("symbol buttons are named by their tooltips, the tree and the list have their roles", async () => {
    await showBrowser();
    for (const name of ["Neu laden", "Einstellungen", "Abmelden (anna)"]) {
      expect(screen.getByRole("button", { name }).title).toBe(name);
    }
    expect(within(screen.getByRole("tree")).getAllByRole("treeitem").length).toBeGreaterThan(1);
    const list = screen.getByRole("listbox", { name: "Dateien" });
    expect(list.getAttribute("aria-multiselectable")).toBe("true");
    expect(within(list).getAllByRole("option").map((row) => row.getAttribute("aria-setsize"))).toEqual(Array(6).fill("6"));
  });

  it("the download panel's buttons are named Pause, Fortsetzen and Abbrechen", () => {
    shell = new FakeShell();
    render(<DownloadQueuePanel jobs={[job({ state: "running" }), job({ state: "paused" })]} />);
    expect(screen.getAllByRole("button").map((button) => button.getAttribute("aria-label"))).toEqual([
      "Pause",
      "Abbrechen",
      "Fortsetzen",
      "Abbrechen",
    ]);
    expect(screen.getByRole("button", { name: "Fortsetzen" }).textContent).toBe("▶");
  });

  it("a long info line carries its whole text as its tooltip", () => {
    shell = new FakeShell();
    const error = "Server nicht erreichbar. Bitte Internetverbindung prüfen. (error sending request) – ein sehr langer Text";
    render(<DownloadQueuePanel jobs={[job({ state: "error", total: 10, error })]} />);
    expect((document.querySelector(".job-info") as HTMLElement).title).toBe(`Fehler · 0 B / 10 B · ${error}`);
  });
});

describe("names that could pass for others", () => {
  const TRICK = "Rechnung\u202Egpj.exe";

  it.each([
    ["Rechnung\u202Egpj.exe", "Rechnung[U+202E]gpj.exe"],
    ["a\u2066b\u2069\u200Fc\u061C", "a[U+2066]b[U+2069][U+200F]c[U+061C]"],
    ["Hörspiel 10 – Teil 2.mp3", "Hörspiel 10 – Teil 2.mp3"],
  ])("visibleName(%j) is %j", (name, shown) => {
    expect(visibleName(name)).toBe(shown);
  });

  it("shows server and local names isolated, with direction controls made visible", async () => {
    const archive = { ...ARCHIVE, "/": [dir(`Ordner\u202E`), file(TRICK, 10)], [`/Ordner\u202E`]: [] };
    const typist = await showBrowser(archive);
    const row = screen.getByRole("option", { name: /Rechnung/ });
    const name = row.querySelector(".c-name bdi") as HTMLElement;
    expect(name.textContent).toBe("Rechnung[U+202E]gpj.exe");
    expect((row.querySelector(".c-name") as HTMLElement).title).toBe("Rechnung[U+202E]gpj.exe");
    expect(document.body.textContent).not.toContain("\u202E");

    shell.reply("target_dir", "/home/anna/\u202Eevil").reply("enqueue", 1);
    await typist.dblClick(row);
    await settle();
    expect(statusLine()).toBe("1 Datei(en) zur Warteschlange hinzugefügt → /home/anna/[U+202E]evil");
    expect(document.querySelector(".statusbar bdi")?.textContent).toBe("/home/anna/[U+202E]evil");

    await typist.dblClick(screen.getByRole("option", { name: /Ordner/ }));
    await settle();
    const crumb = screen.getByRole("button", { name: "Ordner[U+202E]" });
    expect(crumb.tagName).toBe("BDI");
    expect(document.body.textContent).not.toContain("\u202E");
  });
});
