import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MainView } from "../src/MainView";
import { deferred, FakeShell, settle } from "./fakeShell";
import { ARCHIVE, browserShell, dir, file, fileRow, NOT_LOGGED_IN, rowNames, statusLine, treeRow } from "./fixtures";

let shell: FakeShell;
afterEach(() => shell?.assertNoUnexpected());

async function showBrowser(onLogout = vi.fn()) {
  render(<MainView user="anna" onLogout={onLogout} />);
  await settle();
  return { onLogout, typist: userEvent.setup() };
}

function listings(path: string): number {
  return shell.callsOf("list_dir").filter((call) => call.args.path === path).length;
}

function downloadButton(): HTMLButtonElement {
  return screen.getByRole("button", { name: /Herunterladen/ }) as HTMLButtonElement;
}

describe("MainView: folders and cache", () => {
  it("lists the root with folders first, counts entries and opens folders from the list and the breadcrumb", async () => {
    shell = browserShell();
    const { typist } = await showBrowser();
    expect(rowNames()).toEqual(["Hörbücher", "Musik", "Upload", "Folge 2.mp3", "Folge 10.mp3", "liesmich.txt"]);
    expect(statusLine()).toBe("6 Einträge");
    await typist.dblClick(fileRow("Musik"));
    await settle();
    await typist.dblClick(fileRow("Album 2"));
    await settle();
    expect(document.querySelector(".breadcrumb")?.textContent).toBe("Archiv›Musik›Album 2");
    expect(rowNames()).toEqual(["01 Intro.mp3", "02 Lied.mp3"]);
    await typist.click(screen.getByText("Musik", { selector: ".crumb" }));
    await settle();
    expect(rowNames()).toEqual(["Album 2", "Album 10", "cover.jpg"]);
  });

  it("asks the server once per folder until ⟳ drops the shown folder's listing", async () => {
    shell = browserShell();
    const { typist } = await showBrowser();
    // The tree's root node and the main pane both ask for "/" before any answer is cached.
    expect(listings("/")).toBe(2);
    await typist.click(treeRow("Musik"));
    await settle();
    const musik = listings("/Musik");
    await typist.click(treeRow("Archiv"));
    await settle();
    await typist.click(treeRow("Musik"));
    await settle();
    expect(listings("/")).toBe(2);
    expect(listings("/Musik")).toBe(musik);
    await typist.click(screen.getByTitle("Neu laden"));
    await settle();
    expect(listings("/Musik")).toBe(musik + 1);
    expect(listings("/")).toBe(2);
  });

  it("keeps filter and selection on reload and shows new entries", async () => {
    const archive = { ...ARCHIVE, "/": [...ARCHIVE["/"]] };
    shell = browserShell(archive);
    const { typist } = await showBrowser();
    await typist.type(screen.getByPlaceholderText("Filtern …"), "folge");
    await typist.click(fileRow("Folge 2.mp3"));
    archive["/"].push(file("Folge 3.mp3", 10));
    await typist.click(screen.getByTitle("Neu laden"));
    await settle();
    expect(rowNames()).toEqual(["Folge 2.mp3", "Folge 3.mp3", "Folge 10.mp3"]);
    expect(fileRow("Folge 2.mp3").className).toBe("file-row selected");
    expect(statusLine()).toBe("7 Einträge, 3 gefiltert");
  });

  it("drops an answer for a folder that is no longer shown", async () => {
    shell = browserShell();
    const { typist } = await showBrowser();
    const slow = deferred<unknown>();
    shell.on("list_dir", ({ path }) => (path === "/Musik" ? slow.promise : ARCHIVE[String(path)]));
    await typist.dblClick(fileRow("Musik"));
    await typist.click(screen.getByText("Archiv", { selector: ".crumb" }));
    await settle();
    slow.resolve(ARCHIVE["/Musik"]);
    await settle();
    expect(rowNames()).toContain("liesmich.txt");
    expect(document.querySelector(".breadcrumb")?.textContent).toBe("Archiv");
  });
});

describe("MainView: filter and selection", () => {
  it.each([
    ["FOLGE", "6 Einträge, 2 gefiltert", ["Folge 2.mp3", "Folge 10.mp3"]],
    ["  hör ", "6 Einträge, 1 gefiltert", ["Hörbücher"]],
    ["   ", "6 Einträge, 6 gefiltert", ["Hörbücher", "Musik", "Upload", "Folge 2.mp3", "Folge 10.mp3", "liesmich.txt"]],
    ["xyz", "6 Einträge, 0 gefiltert", []],
  ])("filter %j → %s", async (text, status, rows) => {
    shell = browserShell();
    const { typist } = await showBrowser();
    await typist.type(screen.getByPlaceholderText("Filtern …"), text);
    expect(statusLine()).toBe(status);
    expect(rowNames()).toEqual(rows);
    if (rows.length === 0) expect(screen.getByText("Keine Einträge")).toBeTruthy();
  });

  it("counts and queues only the selected entries that the filter shows, in the server's order", async () => {
    shell = browserShell().reply("target_dir", "/home/anna/Downloads").reply("enqueue", 2);
    const { typist } = await showBrowser();
    await typist.click(fileRow("Folge 10.mp3"));
    await typist.keyboard("{Control>}");
    await typist.click(fileRow("Folge 2.mp3"));
    await typist.click(fileRow("liesmich.txt"));
    await typist.keyboard("{/Control}");
    expect(downloadButton().textContent).toBe("⇩ Herunterladen (3)");
    await typist.type(screen.getByPlaceholderText("Filtern …"), "mp3");
    expect(downloadButton().textContent).toBe("⇩ Herunterladen (2)");
    await typist.click(downloadButton());
    await settle();
    expect(shell.callsOf("enqueue")[0].args).toEqual({
      items: [
        { path: "/Folge 10.mp3", isDir: false, size: 2048 },
        { path: "/Folge 2.mp3", isDir: false, size: 4096 },
      ],
      target: "/home/anna/Downloads",
    });
    expect(statusLine()).toBe("2 Datei(en) zur Warteschlange hinzugefügt → /home/anna/Downloads");
  });

  it("empties filter and selection when the folder changes", async () => {
    shell = browserShell();
    const { typist } = await showBrowser();
    await typist.type(screen.getByPlaceholderText("Filtern …"), "Musik");
    await typist.click(fileRow("Musik"));
    await typist.dblClick(fileRow("Musik"));
    await settle();
    expect((screen.getByPlaceholderText("Filtern …") as HTMLInputElement).value).toBe("");
    expect(downloadButton().disabled).toBe(true);
    expect(statusLine()).toBe("3 Einträge");
  });
});

describe("MainView: downloads", () => {
  it("asks for the folder when no target is set and queues a folder with a notice while it is read", async () => {
    const added = deferred<number>();
    shell = browserShell()
      .reply("target_dir", null)
      .reply("plugin:dialog|open", "/home/anna/Musik")
      .on("enqueue", () => added.promise);
    const { typist } = await showBrowser();
    await typist.click(fileRow("Musik"));
    await typist.click(downloadButton());
    await settle();
    expect(shell.callsOf("plugin:dialog|open")[0].args).toEqual({ options: { directory: true, title: "Wohin speichern?" } });
    expect(statusLine()).toBe("Ordner werden eingelesen …");
    added.resolve(12);
    await settle();
    expect(statusLine()).toBe("12 Datei(en) zur Warteschlange hinzugefügt → /home/anna/Musik");
    expect(shell.callsOf("enqueue")[0].args.items).toEqual([{ path: "/Musik", isDir: true, size: 0 }]);
    expect(fileRow("Musik").className).toBe("file-row selected");
  });

  it("queues nothing and shows nothing when the folder dialog is cancelled", async () => {
    shell = browserShell().reply("target_dir", null).reply("plugin:dialog|open", null);
    const { typist } = await showBrowser();
    await typist.dblClick(fileRow("liesmich.txt"));
    await settle();
    expect(shell.callsOf("enqueue")).toHaveLength(0);
    expect(statusLine()).toBe("6 Einträge");
  });

  it("queues a double-clicked file alone", async () => {
    shell = browserShell().reply("target_dir", "/tmp/ziel").reply("enqueue", 1);
    const { typist } = await showBrowser();
    await typist.click(fileRow("Folge 2.mp3"));
    await typist.dblClick(fileRow("liesmich.txt"));
    await settle();
    expect(shell.callsOf("enqueue")).toHaveLength(1);
    expect(shell.callsOf("enqueue")[0].args.items).toEqual([{ path: "/liesmich.txt", isDir: false, size: 1536 }]);
  });
});

describe("MainView: failures", () => {
  it.each([
    [NOT_LOGGED_IN, "Sitzung abgelaufen, bitte neu anmelden."],
    [{ code: "banned", message: "Zu viele Fehlversuche." }, "Zu viele Fehlversuche."],
    [{ code: "invalid_credentials", message: "Benutzername oder Passwort falsch." }, "Benutzername oder Passwort falsch."],
  ])("a listing refused with %j logs out without forgetting and leaves with %s", async (failure, message) => {
    shell = browserShell().fail("logout", { code: "keyring", message: "egal" });
    const { typist, onLogout } = await showBrowser();
    shell.fail("list_dir", failure);
    await typist.dblClick(fileRow("Hörbücher"));
    await settle();
    expect(shell.callsOf("logout").map((call) => call.args)).toEqual([{ forget: false }]);
    expect(onLogout).toHaveBeenCalledWith(message);
  });

  it.each([
    [{ code: "network", message: "Server nicht erreichbar. Bitte Internetverbindung prüfen. (error sending request)" }],
    ["invalid args `path` for command `list_dir`"],
  ])("any other listing failure %j goes to the status line and empties the list", async (failure) => {
    shell = browserShell();
    const { typist, onLogout } = await showBrowser();
    shell.fail("list_dir", failure);
    await typist.dblClick(fileRow("Hörbücher"));
    await settle();
    expect(statusLine()).toBe(typeof failure === "string" ? failure : failure.message);
    expect(screen.getByText("Keine Einträge")).toBeTruthy();
    expect(onLogout).not.toHaveBeenCalled();
  });

  it("a session failure while queueing also leaves; a failing target lookup only shows its text", async () => {
    shell = browserShell().fail("target_dir", { code: "other", message: "Zielordner nicht gefunden: unknown path" });
    const { typist, onLogout } = await showBrowser();
    await typist.dblClick(fileRow("liesmich.txt"));
    await settle();
    expect(statusLine()).toBe("Zielordner nicht gefunden: unknown path");
    shell.reply("target_dir", "/ziel").fail("enqueue", NOT_LOGGED_IN).reply("logout", null);
    await typist.dblClick(fileRow("liesmich.txt"));
    await settle();
    expect(onLogout).toHaveBeenCalledWith("Sitzung abgelaufen, bitte neu anmelden.");
  });
});

describe("FolderTree", () => {
  it("sorts child folders by German collation with numbers and marks the shown folder", async () => {
    shell = browserShell({
      ...ARCHIVE,
      "/": [dir("Zebra"), dir("Äpfel"), dir("apfel 10"), dir("apfel 9"), file("x.mp3", 1), dir("Upload")],
    });
    await showBrowser();
    const names = [...document.querySelectorAll<HTMLElement>(".tree-name")].map((element) => element.textContent);
    expect(names).toEqual(["📁 Archiv", "📁 Äpfel", "📁 apfel 9", "📁 apfel 10", "📥 Upload", "📁 Zebra"]);
    expect(treeRow("Archiv").className).toBe("tree-row selected");
    expect(treeRow("Upload").querySelector(".twisty")?.textContent).toBe("");
    expect(treeRow("Zebra").querySelector(".twisty")?.textContent).toBe("▸");
    expect(treeRow("Archiv").querySelector(".twisty")?.textContent).toBe("▾");
  });

  it("shows a failed node's row without logging out and tries again after closing and opening", async () => {
    shell = browserShell();
    const { typist, onLogout } = await showBrowser();
    shell.on("list_dir", ({ path }) => (path === "/Musik" ? Promise.reject(NOT_LOGGED_IN) : ARCHIVE[String(path)]));
    const twisty = () => treeRow("Musik").querySelector(".twisty") as HTMLElement;
    await typist.click(twisty());
    await settle();
    expect(screen.getByText("Fehler beim Laden")).toBeTruthy();
    expect(statusLine()).toBe("6 Einträge");
    expect(onLogout).not.toHaveBeenCalled();
    expect(document.querySelector(".breadcrumb")?.textContent).toBe("Archiv");
    shell.on("list_dir", ({ path }) => ARCHIVE[String(path)]);
    await typist.click(twisty());
    expect(screen.queryByText("Fehler beim Laden")).toBeNull();
    await typist.click(twisty());
    await settle();
    expect(screen.queryByText("Fehler beim Laden")).toBeNull();
    expect(treeRow("Album 2")).toBeTruthy();
  });

  it("opens the nodes on the way to a folder opened in the list", async () => {
    shell = browserShell();
    const { typist } = await showBrowser();
    await typist.dblClick(fileRow("Musik"));
    await settle();
    await typist.dblClick(fileRow("Album 2"));
    await settle();
    expect(treeRow("Album 2").className).toBe("tree-row selected");
    expect(treeRow("Album 2").style.paddingLeft).toBe("34px");
  });
});

describe("MainView: upload area", () => {
  it("shows the upload pane from the root's Upload folder, while a deeper Upload opens as a folder", async () => {
    shell = browserShell().reply("uploads", []).reply("upload_endungen", ["mp3"]);
    const { typist } = await showBrowser();
    await typist.dblClick(fileRow("Upload"));
    await settle();
    expect(document.querySelector(".breadcrumb")?.textContent).toBe("Archiv›Upload");
    expect(screen.getByText("Dateien oder ganze Ordner hierher ziehen")).toBeTruthy();
    expect(statusLine()).toBe("0 Einträge");
    expect(downloadButton().disabled).toBe(true);
    expect(listings("/Upload")).toBe(0);
    await typist.click(treeRow("Hörbücher"));
    await settle();
    expect(fileRow("Upload").querySelector(".c-name")?.textContent).toBe("📥 Upload");
    await typist.dblClick(fileRow("Upload"));
    await settle();
    expect(listings("/Hörbücher/Upload")).toBeGreaterThan(0);
    expect(screen.getByText("Keine Einträge")).toBeTruthy();
  });
});
