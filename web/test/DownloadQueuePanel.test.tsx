import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { DownloadQueuePanel } from "../src/DownloadQueuePanel";
import { MainView } from "../src/MainView";
import type { DownloadItem } from "../src/types";
import { FakeShell, settle } from "./fakeShell";
import { browserShell, job } from "./fixtures";

let shell: FakeShell;
afterEach(() => shell?.assertNoUnexpected());

const MIB = 1024 * 1024;

function line(item: DownloadItem) {
  render(<DownloadQueuePanel jobs={[item]} />);
  const element = document.querySelector(".job") as HTMLElement;
  return {
    className: element.className,
    info: element.querySelector(".job-info")?.textContent,
    error: element.querySelector(".job-error")?.textContent ?? null,
    width: (element.querySelector(".job-fill") as HTMLElement).style.width,
    buttons: [...element.querySelectorAll("button")].map((button) => `${button.textContent}:${button.title}`),
  };
}

describe("DownloadQueuePanel items", () => {
  it.each<[string, Partial<DownloadItem>, string, string | null, string, string[]]>([
    ["queued", { state: "queued", total: 4 * MIB }, "Wartet · 0 B / 4 MB", null, "0%", ["⏸:Pause", "✕:Abbrechen"]],
    [
      "running",
      { state: "running", total: 4 * MIB, done: MIB, speed: MIB },
      "Lädt · 1 MB / 4 MB · 1 MB/s · noch 3 s",
      null,
      "25%",
      ["⏸:Pause", "✕:Abbrechen"],
    ],
    [
      "running, waiting for a retry",
      { state: "running", total: 1000, done: 10, speed: 0, error: "Neuer Versuch in 2 s" },
      "Lädt · 10 B / 1000 B · Neuer Versuch in 2 s",
      " · Neuer Versuch in 2 s",
      "1%",
      ["⏸:Pause", "✕:Abbrechen"],
    ],
    ["paused", { state: "paused", total: 2000, done: 500 }, "Pausiert · 500 B / 2 KB", null, "25%", ["▶:Fortsetzen", "✕:Abbrechen"]],
    ["done with unknown sizes", { state: "done", total: 0, done: 0 }, "Fertig", null, "100%", []],
    ["skipped", { state: "skipped", total: 10 }, "Übersprungen (existiert) · 0 B / 10 B", null, "0%", []],
    [
      "error",
      { state: "error", total: 0, error: "Dateifehler: Permission denied" },
      "Fehler · Dateifehler: Permission denied",
      " · Dateifehler: Permission denied",
      "0%",
      ["▶:Fortsetzen", "✕:Abbrechen"],
    ],
    ["canceled", { state: "canceled", total: 100, done: 300 }, "Abgebrochen · 300 B / 100 B", null, "100%", []],
  ])("%s", (_case, change, info, error, width, buttons) => {
    shell = new FakeShell();
    const shown = line(job(change));
    expect(shown.className).toBe(`job state-${change.state}`);
    expect(shown.info).toBe(info);
    expect(shown.error).toBe(error);
    expect(shown.width).toBe(width);
    expect(shown.buttons).toEqual(buttons);
  });

  it("shows the local path as the name's tooltip and sends the item's id from its buttons", async () => {
    shell = new FakeShell().reply("pause_download", null).reply("resume_download", null).reply("cancel_download", null);
    const running = job({ state: "running", name: "x.mkv", localPath: "/home/anna/x.mkv" });
    const paused = job({ state: "paused" });
    render(<DownloadQueuePanel jobs={[running, paused]} />);
    expect(screen.getByText("x.mkv").title).toBe("/home/anna/x.mkv");
    const typist = userEvent.setup();
    const [pause, cancelRunning, resume] = screen.getAllByRole("button");
    await typist.click(pause);
    await typist.click(cancelRunning);
    await typist.click(resume);
    expect(shell.commandNames()).toEqual(["pause_download", "cancel_download", "resume_download"]);
    expect(shell.calls.map((call) => call.args.id)).toEqual([running.id, running.id, paused.id]);
  });
});

describe("DownloadQueuePanel head", () => {
  it.each<[string, DownloadItem[], string, boolean]>([
    ["empty", [], "keine aktiven", false],
    ["only paused", [job({ state: "paused" })], "keine aktiven", false],
    [
      "active with speed",
      [job({ state: "running", speed: 1024 }), job({ state: "running", speed: 1024 }), job({ state: "queued" }), job({ state: "done" })],
      "3 aktiv/wartend · 2 KB/s",
      true,
    ],
    ["one cancelled", [job({ state: "canceled" })], "keine aktiven", true],
  ])("%s", (_case, jobs, summary, clearShown) => {
    shell = new FakeShell();
    render(<DownloadQueuePanel jobs={jobs} />);
    expect(document.querySelector(".queue-head .muted")?.textContent).toBe(summary);
    expect(screen.queryByText("Erledigte entfernen") !== null).toBe(clearShown);
    if (jobs.length === 0) expect(screen.getByText("Noch keine Downloads")).toBeTruthy();
  });
});

describe("the download list in MainView", () => {
  it("shows the last of the reply and the events, removes finished ones on request and unsubscribes when closed", async () => {
    shell = browserShell().reply("queue", [job({ name: "alt.mp3", state: "done" })]).reply("clear_finished", null);
    const view = render(<MainView user="anna" onLogout={() => undefined} />);
    await settle();
    expect(screen.getByText("alt.mp3")).toBeTruthy();
    await shell.emitAndSettle("queue-changed", [job({ name: "neu.mp3", state: "running", total: 10, done: 5 })]);
    expect(screen.queryByText("alt.mp3")).toBeNull();
    expect(screen.getByText("neu.mp3")).toBeTruthy();
    expect(screen.queryByText("Erledigte entfernen")).toBeNull();
    await shell.emitAndSettle("queue-changed", [job({ name: "neu.mp3", state: "done" })]);
    await userEvent.setup().click(screen.getByText("Erledigte entfernen"));
    expect(shell.commandNames()).toContain("clear_finished");
    expect(shell.listenerCount("queue-changed")).toBe(1);
    view.unmount();
    await settle();
    expect(shell.listenerCount("queue-changed")).toBe(0);
  });
});

describe("DownloadQueuePanel with many items", () => {
  it("creates only the items near the visible part and places them by index", () => {
    shell = new FakeShell();
    const jobs = Array.from({ length: 1000 }, (_, index) => job({ name: `f${index}`, state: "paused" }));
    render(<DownloadQueuePanel jobs={jobs} />);
    const body = document.querySelector(".queue-body") as HTMLElement;
    const names = () => [...document.querySelectorAll(".job-name")].map((element) => element.textContent);
    expect((body.firstElementChild as HTMLElement).style.height).toBe(`${1000 * 39}px`);
    // 400 px until measured: items 0 to ceil(400 / 39) + 5.
    expect(names()).toEqual(Array.from({ length: 16 }, (_, index) => `f${index}`));
    body.scrollTop = 39 * 500;
    fireEvent.scroll(body);
    expect(names()[0]).toBe("f495");
    expect(names()).toHaveLength(21);
    expect(screen.getByText("f500").parentElement?.style.top).toBe(`${500 * 39}px`);
  });
});
