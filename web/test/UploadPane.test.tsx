import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import type { UploadItem } from "../src/types";
import { UploadPane, uploadMessage } from "../src/UploadPane";
import { deferred, FakeShell, settle } from "./fakeShell";
import { upload } from "./fixtures";

let shell: FakeShell;
afterEach(() => shell?.assertNoUnexpected());

const DRAG_EVENTS = ["drag-enter", "drag-over", "drag-drop", "drag-leave"];

async function showPane(list: UploadItem[] = [], extensions: unknown = ["mp3", "flac"]) {
  shell = new FakeShell().reply("uploads", list).on("upload_endungen", () => extensions);
  const view = render(<UploadPane />);
  await settle();
  return { view, typist: userEvent.setup() };
}

function message(): string {
  return document.querySelector(".queue-head .muted")?.textContent ?? "";
}

function dropzone(): HTMLElement {
  return document.querySelector(".dropzone") as HTMLElement;
}

describe("uploadMessage", () => {
  it.each([
    [{ accepted: 1, skipped: 0 }, "1 Datei(en) werden hochgeladen."],
    [{ accepted: 10, skipped: 2 }, "10 Datei(en) werden hochgeladen. 2 andere Datei(en) übersprungen (z. B. Cover, Booklets)."],
    [{ accepted: 0, skipped: 0 }, "Keine Audio- oder Videodatei dabei."],
    [{ accepted: 0, skipped: 3 }, "Keine Audio- oder Videodatei dabei. 3 andere Datei(en) übersprungen (z. B. Cover, Booklets)."],
  ])("%j → %s", (reply, text) => {
    expect(uploadMessage(reply)).toBe(text);
  });
});

describe("UploadPane drops", () => {
  it("highlights while files are dragged over the window and hands a drop's paths over", async () => {
    await showPane();
    shell.reply("enqueue_uploads", { accepted: 10, skipped: 2 });
    await shell.emitAndSettle("drag-enter", { paths: ["/home/anna/Album"], position: { x: 1, y: 2 } });
    expect(dropzone().className).toBe("dropzone hover");
    await shell.emitAndSettle("drag-leave", {});
    expect(dropzone().className).toBe("dropzone");
    await shell.emitAndSettle("drag-over", { position: { x: 3, y: 4 } });
    expect(dropzone().className).toBe("dropzone hover");
    await shell.emitAndSettle("drag-drop", { paths: ["/home/anna/Album", "/home/anna/b.mp3"], position: { x: 3, y: 4 } });
    await settle();
    expect(dropzone().className).toBe("dropzone");
    expect(shell.callsOf("enqueue_uploads")[0].args).toEqual({ paths: ["/home/anna/Album", "/home/anna/b.mp3"] });
    expect(message()).toBe("10 Datei(en) werden hochgeladen. 2 andere Datei(en) übersprungen (z. B. Cover, Booklets).");
  });

  it("sends nothing for an empty drop and shows a rejection's text", async () => {
    await showPane();
    await shell.emitAndSettle("drag-drop", { paths: [], position: { x: 0, y: 0 } });
    expect(shell.callsOf("enqueue_uploads")).toHaveLength(0);
    shell.fail("enqueue_uploads", "invalid args `paths` for command `enqueue_uploads`");
    await shell.emitAndSettle("drag-drop", { paths: ["/x"], position: { x: 0, y: 0 } });
    await settle();
    expect(message()).toBe("invalid args `paths` for command `enqueue_uploads`");
  });

  it("ends all subscriptions when it goes away, so later drops do nothing", async () => {
    const { view } = await showPane();
    for (const event of [...DRAG_EVENTS, "uploads-changed"]) expect(shell.listenerCount(event)).toBe(1);
    view.unmount();
    await settle();
    for (const event of [...DRAG_EVENTS, "uploads-changed"]) expect(shell.listenerCount(event)).toBe(0);
    shell.emit("drag-drop", { paths: ["/x"] });
    expect(shell.callsOf("enqueue_uploads")).toHaveLength(0);
  });
});

describe("UploadPane dialogs", () => {
  it("picks files with the extensions as filter and folders without one", async () => {
    const { typist } = await showPane();
    shell.reply("plugin:dialog|open", ["/a.mp3", "/b.flac"]).reply("enqueue_uploads", { accepted: 2, skipped: 0 });
    await typist.click(screen.getByRole("button", { name: "Dateien auswählen …" }));
    await settle();
    expect(shell.callsOf("plugin:dialog|open")[0].args).toEqual({
      options: { multiple: true, title: "Dateien hochladen", filters: [{ name: "Audio und Video", extensions: ["mp3", "flac"] }] },
    });
    expect(shell.callsOf("enqueue_uploads")[0].args).toEqual({ paths: ["/a.mp3", "/b.flac"] });
    shell.reply("plugin:dialog|open", "/home/anna/Serie");
    await typist.click(screen.getByRole("button", { name: "Ordner auswählen …" }));
    await settle();
    expect(shell.callsOf("plugin:dialog|open")[1].args).toEqual({ options: { directory: true, multiple: true, title: "Ordner hochladen" } });
    expect(shell.callsOf("enqueue_uploads")[1].args).toEqual({ paths: ["/home/anna/Serie"] });
    shell.reply("plugin:dialog|open", null);
    await typist.click(screen.getByRole("button", { name: "Ordner auswählen …" }));
    await settle();
    expect(shell.callsOf("enqueue_uploads")).toHaveLength(2);
    await typist.click(dropzone());
    expect(shell.callsOf("plugin:dialog|open")).toHaveLength(3);
  });

  it("gives the file dialog an empty filter while the extensions have not arrived", async () => {
    shell = new FakeShell().reply("uploads", []).on("upload_endungen", () => deferred<string[]>().promise).reply("plugin:dialog|open", null);
    render(<UploadPane />);
    await settle();
    await userEvent.setup().click(screen.getByRole("button", { name: "Dateien auswählen …" }));
    expect(shell.callsOf("plugin:dialog|open")[0].args).toMatchObject({ options: { filters: [{ name: "Audio und Video", extensions: [] }] } });
  });
});

describe("UploadPane list", () => {
  it.each<[string, Partial<UploadItem>, string, string | null, string, string]>([
    ["queued", { state: "queued", size: 100 }, "Wartet", null, "0%", "✕"],
    [
      "running",
      { state: "running", size: 4096, sent: 1024, speed: 2048 },
      "Wird hochgeladen · 1 KB / 4 KB · 2 KB/s",
      null,
      "25%",
      "✕",
    ],
    ["running without speed or size", { state: "running", size: 0, sent: 0, speed: 0 }, "Wird hochgeladen · 0 B / 0 B · ", null, "0%", "✕"],
    ["done", { state: "done", size: 10, sent: 3, message: "Erfolgreich hochgeladen – danke!" }, "Erfolgreich hochgeladen – danke!", null, "100%", ""],
    ["rejected", { state: "rejected", size: 10, message: "Dateityp nicht erlaubt" }, "Abgelehnt · Dateityp nicht erlaubt", " · Dateityp nicht erlaubt", "0%", ""],
    ["error", { state: "error", size: 10, sent: 5, message: "Serverfehler (HTTP 500)." }, "Fehler · Serverfehler (HTTP 500).", " · Serverfehler (HTTP 500).", "50%", ""],
    ["canceled", { state: "canceled", size: 10, message: "Abgebrochen (abgemeldet)" }, "Abgebrochen · Abgebrochen (abgemeldet)", null, "0%", ""],
  ])("%s", async (_case, change, info, error, width, buttons) => {
    await showPane([upload(change)]);
    const item = document.querySelector(".job") as HTMLElement;
    expect(item.className).toBe(`job state-${change.state === "rejected" ? "error" : change.state}`);
    expect(item.querySelector(".job-info")?.textContent).toBe(info);
    expect(item.querySelector(".job-error")?.textContent ?? null).toBe(error);
    expect((item.querySelector(".job-fill") as HTMLElement).style.width).toBe(width);
    expect(item.querySelector(".job-actions")?.textContent).toBe(buttons);
  });

  it("shows the last list of reply and events, keeps the message and clears or cancels on request", async () => {
    const { typist } = await showPane();
    expect(screen.getByText("Noch nichts hochgeladen")).toBeTruthy();
    shell.reply("enqueue_uploads", { accepted: 1, skipped: 0 }).reply("cancel_upload", null).reply("clear_uploads", null);
    await shell.emitAndSettle("drag-drop", { paths: ["/a.mp3", "/bild.jpg"] });
    await settle();
    const running = upload({ name: "a.mp3", state: "running", size: 10 });
    const rejected = upload({ name: "bild.jpg", state: "rejected", message: "Nicht erlaubt" });
    await shell.emitAndSettle("uploads-changed", [running]);
    expect(screen.queryByText("Erledigte entfernen")).toBeNull();
    await shell.emitAndSettle("uploads-changed", [running, rejected]);
    expect(message()).toBe("1 Datei(en) werden hochgeladen.");
    await typist.click(screen.getByTitle("Abbrechen"));
    expect(shell.callsOf("cancel_upload")[0].args).toEqual({ id: running.id });
    await typist.click(screen.getByText("Erledigte entfernen"));
    expect(shell.callsOf("clear_uploads")).toHaveLength(1);
    await shell.emitAndSettle("uploads-changed", [running]);
    expect(screen.queryByText("Erledigte entfernen")).toBeNull();
    expect(screen.getByTitle("a.mp3")).toBeTruthy();
  });
});
