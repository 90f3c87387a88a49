import { describe, expect, it } from "vitest";
import { errorText, formatDate, formatEta, formatSize, formatSpeed, joinRemotePath } from "../src/format";

// The engine's ICU data decides the Swiss thousands separator (an apostrophe, straight or curly).
const SEP = new Intl.NumberFormat("de-CH").format(1000).charAt(1);

describe("formatSize", () => {
  it("groups thousands with the Swiss separator", () => {
    expect(["'", "’"]).toContain(SEP);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [10 * 1024 - 52, "9.9 KB"],
    [10752, "11 KB"],
    [1_048_575, `1${SEP}024 KB`],
    [1_048_576, "1 MB"],
    [5.25 * 1024 ** 3, "5.3 GB"],
    [2048 * 1024 ** 4, `2${SEP}048 TB`],
  ])("%d bytes → %s", (size, text) => {
    expect(formatSize(size)).toBe(text);
  });
});

describe("formatSpeed", () => {
  it.each([
    [0, ""],
    [-5, ""],
    [512, "512 B/s"],
    [3 * 1024 * 1024, "3 MB/s"],
  ])("%d B/s → %s", (speed, text) => {
    expect(formatSpeed(speed)).toBe(text);
  });
});

describe("formatEta", () => {
  it.each([
    [0, 100, ""],
    [100, 0, ""],
    [-1, 100, ""],
    [1, 1, "1 s"],
    [119, 2, "1 min"],
    [59.4, 1, "59 s"],
    [3599, 1, "59 min"],
    [3600, 1, "1 h 0 min"],
    [7385, 1, "2 h 3 min"],
  ])("remaining %d at %d B/s → %s", (remaining, speed, text) => {
    expect(formatEta(remaining, speed)).toBe(text);
  });
});

describe("formatDate", () => {
  it.each([
    [null, ""],
    [undefined, ""],
    ["", ""],
    ["kein Datum", ""],
    ["2024-03-05T07:08:00", "05.03.2024, 07:08"],
    ["2024-12-31T23:59:59", "31.12.2024, 23:59"],
  ])("%s → %s", (text, shown) => {
    expect(formatDate(text)).toBe(shown);
  });

  it("writes the point in time in the local time zone", () => {
    const utc = "2024-06-01T12:00:00Z";
    const local = new Date(utc);
    const pad = (n: number) => String(n).padStart(2, "0");
    const expected = `${pad(local.getDate())}.${pad(local.getMonth() + 1)}.${local.getFullYear()}, ${pad(local.getHours())}:${pad(local.getMinutes())}`;
    expect(formatDate(utc)).toBe(expected);
  });
});

describe("joinRemotePath", () => {
  it.each([
    ["/", "Musik", "/Musik"],
    ["/Musik", "Album 1", "/Musik/Album 1"],
    ["/a/b", "c.mp3", "/a/b/c.mp3"],
  ])("%s + %s → %s", (folder, name, path) => {
    expect(joinRemotePath(folder, name)).toBe(path);
  });
});

describe("errorText", () => {
  it.each<[unknown, string]>([
    [{ code: "network", message: "Server nicht erreichbar." }, "Server nicht erreichbar."],
    ["invalid args `id` for command `pause_download`", "invalid args `id` for command `pause_download`"],
    [{ code: "x" }, "[object Object]"],
    [null, "null"],
    [42, "42"],
  ])("%j → %s", (failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});
