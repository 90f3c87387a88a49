import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { FileList } from "../src/FileList";
import type { DirEntry } from "../src/types";
import { dir, file, fileRow, rowNames } from "./fixtures";

const ENTRIES: DirEntry[] = [
  file("b.mp3", 300, "2024-02-01T00:00:00"),
  dir("Zeta"),
  file("Track 10.mp3", 100, "2024-01-01T00:00:00"),
  dir("alpha"),
  file("Track 9.mp3", 100, null),
  file("Äther.mp3", 200, "2023-12-31T00:00:00"),
];

/** FileList with the selection kept by the test, as MainView keeps it. */
function Harness({ entries, onOpen = () => undefined }: { entries: DirEntry[]; onOpen?: (entry: DirEntry) => void }) {
  const [selection, setSelection] = useState<Set<string>>(new Set());
  return (
    <>
      <FileList entries={entries} selected={selection} onSelectionChange={setSelection} onOpen={onOpen} />
      <output data-testid="selection">{[...selection].sort().join("|")}</output>
    </>
  );
}

function selection(): string {
  return screen.getByTestId("selection").textContent ?? "";
}

function header(title: string): HTMLElement {
  return [...document.querySelectorAll<HTMLElement>(".filelist-head .col")].find((cell) => cell.textContent?.startsWith(title)) as HTMLElement;
}

describe("FileList sorting", () => {
  it.each<[string[], string[]]>([
    [[], ["alpha", "Zeta", "Äther.mp3", "b.mp3", "Track 9.mp3", "Track 10.mp3"]],
    [["Name"], ["Zeta", "alpha", "Track 10.mp3", "Track 9.mp3", "b.mp3", "Äther.mp3"]],
    [["Grösse"], ["Zeta", "alpha", "Track 10.mp3", "Track 9.mp3", "Äther.mp3", "b.mp3"]],
    [["Grösse", "Grösse"], ["Zeta", "alpha", "b.mp3", "Äther.mp3", "Track 10.mp3", "Track 9.mp3"]],
    [["Geändert"], ["Zeta", "alpha", "Track 9.mp3", "Äther.mp3", "Track 10.mp3", "b.mp3"]],
    [["Geändert", "Geändert"], ["Zeta", "alpha", "b.mp3", "Track 10.mp3", "Äther.mp3", "Track 9.mp3"]],
    [["Geändert", "Name"], ["alpha", "Zeta", "Äther.mp3", "b.mp3", "Track 9.mp3", "Track 10.mp3"]],
  ])("header clicks %j give %j", async (clicks, order) => {
    render(<Harness entries={ENTRIES} />);
    const typist = userEvent.setup();
    for (const title of clicks) await typist.click(header(title));
    expect(rowNames()).toEqual(order);
  });

  it("marks only the active column", async () => {
    render(<Harness entries={ENTRIES} />);
    const titles = () => [...document.querySelectorAll(".filelist-head .col")].map((cell) => cell.textContent);
    expect(titles()).toEqual(["Name ▲", "Grösse ", "Geändert "]);
    await userEvent.setup().click(header("Grösse"));
    expect(titles()).toEqual(["Name ", "Grösse ▲", "Geändert "]);
    await userEvent.setup().click(header("Grösse"));
    expect(titles()).toEqual(["Name ", "Grösse ▼", "Geändert "]);
  });

  it("shows sizes only for files and dates in local format", () => {
    render(<Harness entries={[dir("Ordner"), file("a.flac", 1536, "2024-03-05T07:08:00")]} />);
    expect(fileRow("Ordner").querySelector(".c-size")?.textContent).toBe("");
    expect(fileRow("a.flac").querySelector(".c-size")?.textContent).toBe("1.5 KB");
    expect(fileRow("a.flac").querySelector(".c-date")?.textContent).toBe("05.03.2024, 07:08");
    expect(fileRow("a.flac").querySelector(".c-name")?.textContent).toBe("📄 a.flac");
  });
});

describe("FileList selection", () => {
  it("selects with plain, Ctrl, Meta and Shift clicks around the anchor", async () => {
    render(<Harness entries={ENTRIES} />);
    const typist = userEvent.setup();
    await typist.click(fileRow("Zeta"));
    expect(selection()).toBe("Zeta");
    await typist.keyboard("{Shift>}");
    await typist.click(fileRow("b.mp3"));
    await typist.keyboard("{/Shift}");
    expect(selection()).toBe("Zeta|b.mp3|Äther.mp3");
    await typist.keyboard("{Control>}");
    await typist.click(fileRow("Äther.mp3"));
    await typist.keyboard("{/Control}");
    expect(selection()).toBe("Zeta|b.mp3");
    // The anchor is still "Zeta": a Shift-click above it selects upwards, from nothing.
    await typist.keyboard("{Shift>}");
    await typist.click(fileRow("alpha"));
    await typist.keyboard("{/Shift}");
    expect(selection()).toBe("Zeta|alpha");
    await typist.keyboard("{Meta>}");
    await typist.click(fileRow("Track 10.mp3"));
    await typist.keyboard("{/Meta}");
    expect(selection()).toBe("Track 10.mp3|Zeta|alpha");
    await typist.click(fileRow("Track 9.mp3"));
    expect(selection()).toBe("Track 9.mp3");
  });

  it("selects every row with Ctrl+A in the list and opens a row on double-click", async () => {
    const opened: string[] = [];
    render(<Harness entries={ENTRIES} onOpen={(entry) => opened.push(entry.name)} />);
    const typist = userEvent.setup();
    await typist.click(fileRow("alpha"));
    await typist.keyboard("{Control>}b{/Control}");
    expect(selection()).toBe("alpha");
    await typist.keyboard("{Control>}a{/Control}");
    expect(selection().split("|")).toHaveLength(ENTRIES.length);
    await typist.dblClick(fileRow("Zeta"));
    expect(opened).toEqual(["Zeta"]);
    expect(selection()).toBe("Zeta");
  });
});

describe("FileList virtual rows", () => {
  const many = Array.from({ length: 5000 }, (_, index) => file(`f${String(index).padStart(5, "0")}`, index));

  it("creates only the rows near the visible part and places them by index", () => {
    render(<Harness entries={many} />);
    const body = document.querySelector(".filelist-body") as HTMLElement;
    expect((body.firstElementChild as HTMLElement).style.height).toBe(`${5000 * 26}px`);
    // 400 px visible until measured: rows 0 to ceil(400 / 26) + 10.
    expect(rowNames()).toHaveLength(26);
    body.scrollTop = 2600;
    fireEvent.scroll(body);
    const names = rowNames();
    expect(names[0]).toBe("f00090");
    expect(names).toHaveLength(36);
    expect(fileRow("f00090").style.top).toBe(`${90 * 26}px`);
  });

  it("scrolls back to the top when the entries change", () => {
    const { rerender } = render(<Harness entries={many} />);
    const body = document.querySelector(".filelist-body") as HTMLElement;
    body.scrollTop = 26_000;
    fireEvent.scroll(body);
    expect(rowNames()[0]).toBe("f00990");
    rerender(<Harness entries={many.slice(1)} />);
    expect(body.scrollTop).toBe(0);
    expect(rowNames()[0]).toBe("f00001");
  });
});
