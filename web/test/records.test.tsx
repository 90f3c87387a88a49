// Payloads and replies of another shape than the page expects never reach the views, and a fault
// that escapes the views shows a German line instead of an empty window.
import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { unexpectedReply } from "../src/backend";
import { FAULT_TEXT } from "../src/FaultView";
import { MainView } from "../src/MainView";
import { mountApp } from "../src/mountApp";
import { decodeDownloadList, decodeUploadList } from "../src/records";
import { UploadPane } from "../src/UploadPane";
import { FakeShell, settle } from "./fakeShell";
import { browserShell, job, statusLine, upload } from "./fixtures";

let shell: FakeShell;
afterEach(() => shell?.assertNoUnexpected());

function jobNames(): string[] {
  return [...document.querySelectorAll(".job-name")].map((element) => element.textContent ?? "");
}

describe("list decoding", () => {
  it.each<[string, unknown, string[] | null]>([
    ["a text", "abc", null],
    ["an object", { 0: job({ name: "x" }) }, null],
    ["null", null, null],
    ["an unknown state", [job({ name: "gut" }), job({ name: "schlecht", state: "weird" as never })], ["gut"]],
    ["an item without numbers", [{ ...job({ name: "ohne" }), done: "5" }, job({ name: "mit" })], ["mit"]],
    ["items that are no records", [1, "zwei", null, [job({})], job({ name: "drei" })], ["drei"]],
  ])("a download list that is %s", (_case, value, names) => {
    expect(decodeDownloadList(value)?.map((item) => item.name) ?? null).toEqual(names);
  });

  it("keeps an item whose optional texts have the wrong type, without them", () => {
    const [item] = decodeDownloadList([{ ...job({ name: "a" }), error: { code: "x" }, localPath: 5 }]) ?? [];
    expect(item).toMatchObject({ name: "a", error: null, localPath: "" });
    const [sent] = decodeUploadList([{ ...upload({ name: "b", state: "error" }), message: ["x"] }]) ?? [];
    expect(sent).toMatchObject({ name: "b", message: null });
  });
});

describe("bad payloads in the views", () => {
  it("the download panel ignores payloads that are no list and leaves out what it cannot show", async () => {
    shell = browserShell().reply("queue", [job({ name: "erster.mp3" })]);
    render(<MainView user="anna" onLogout={vi.fn()} />);
    await settle();
    expect(jobNames()).toEqual(["erster.mp3"]);
    for (const payload of ["abc", 42, null, { length: 3 }]) {
      await shell.emitAndSettle("queue-changed", payload);
      expect(jobNames()).toEqual(["erster.mp3"]);
    }
    await shell.emitAndSettle("queue-changed", [
      job({ name: "gut.mp3", state: "error", error: { message: "kaputt" } as never }),
      job({ name: "komisch.mp3", state: "exploded" as never }),
    ]);
    expect(jobNames()).toEqual(["gut.mp3"]);
    expect(document.querySelector(".queue .job-info")?.textContent).toBe("Fehler");
    expect(document.body.textContent).not.toMatch(/undefined|\[object Object\]/);
  });

  it("the upload pane ignores payloads that are no list and leaves out what it cannot show", async () => {
    shell = new FakeShell().reply("uploads", "nichts").reply("upload_endungen", ["mp3"]);
    render(<UploadPane />);
    await settle();
    expect(screen.getByText("Noch nichts hochgeladen")).toBeTruthy();
    await shell.emitAndSettle("uploads-changed", "text");
    expect(screen.getByText("Noch nichts hochgeladen")).toBeTruthy();
    await shell.emitAndSettle("uploads-changed", [upload({ name: "a.mp3" }), upload({ name: "b.mp3", state: "lost" as never })]);
    expect(jobNames()).toEqual(["a.mp3"]);
  });

  it("a listing that is no list shows as a failure in the status line", async () => {
    shell = browserShell();
    shell.reply("list_dir", { entries: [] });
    render(<MainView user="anna" onLogout={vi.fn()} />);
    await settle();
    expect(statusLine()).toBe(unexpectedReply("list_dir"));
    expect(screen.getByText("Keine Einträge")).toBeTruthy();
  });
});

describe("mountApp", () => {
  it("shows the fault line when drawing fails", async () => {
    const element = document.createElement("div");
    document.body.appendChild(element);
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    function Broken(): never {
      throw new Error("kaputt");
    }
    // As in the page itself: outside act(), which would hand the fault to the test instead.
    const scope = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    const actEnvironment = scope.IS_REACT_ACT_ENVIRONMENT;
    scope.IS_REACT_ACT_ENVIRONMENT = false;
    const root = mountApp(element, Broken);
    try {
      await vi.waitFor(() => expect(element.textContent).toBe(FAULT_TEXT));
      expect(screen.getByRole("alert").textContent).toBe(FAULT_TEXT);
      expect(log).toHaveBeenCalled();
    } finally {
      root.unmount();
      scope.IS_REACT_ACT_ENVIRONMENT = actEnvironment;
      element.remove();
    }
  });
});
