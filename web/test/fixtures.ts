// A small archive and record builders shared by the component tests.
import type { DirEntry, DownloadItem, UploadItem } from "../src/types";
import { FakeShell } from "./fakeShell";

export function dir(name: string): DirEntry {
  return { name, size: 0, isDir: true, lastModified: null };
}

export function file(name: string, size: number, lastModified: string | null = null): DirEntry {
  return { name, size, isDir: false, lastModified };
}

export const ARCHIVE: Record<string, DirEntry[]> = {
  "/": [
    file("liesmich.txt", 1536, "2024-01-02T10:00:00"),
    dir("Musik"),
    dir("Upload"),
    dir("Hörbücher"),
    file("Folge 10.mp3", 2048, "2023-05-01T08:00:00"),
    file("Folge 2.mp3", 4096, null),
  ],
  "/Musik": [dir("Album 10"), dir("Album 2"), file("cover.jpg", 100)],
  "/Musik/Album 2": [file("01 Intro.mp3", 3000), file("02 Lied.mp3", 4000)],
  "/Musik/Album 10": [],
  "/Hörbücher": [dir("Upload")],
  "/Hörbücher/Upload": [],
};

export const NOT_LOGGED_IN = { code: "not_logged_in", message: "Nicht angemeldet." };

export function notFound(path: string) {
  return { code: "not_found", message: `Nicht gefunden: ${path}` };
}

/** A fake shell that serves ARCHIVE (or the given one) and an empty download list. */
export function browserShell(archive: Record<string, DirEntry[]> = ARCHIVE): FakeShell {
  return new FakeShell()
    .on("list_dir", ({ path }) => {
      const list = archive[String(path)];
      return list === undefined ? Promise.reject(notFound(String(path))) : list.map((entry) => ({ ...entry }));
    })
    .reply("queue", []);
}

let nextId = 1;

export function job(change: Partial<DownloadItem>): DownloadItem {
  return {
    id: nextId++,
    name: "a.mp3",
    remotePath: "/a.mp3",
    localPath: "/home/anna/Downloads/a.mp3",
    total: 0,
    done: 0,
    speed: 0,
    state: "queued",
    error: null,
    ...change,
  };
}

export function upload(change: Partial<UploadItem>): UploadItem {
  return { id: nextId++, name: "Album/01.mp3", size: 0, sent: 0, speed: 0, state: "queued", message: null, ...change };
}

/** The file-list row of the entry with this name. */
export function fileRow(name: string): HTMLElement {
  const cell = [...document.querySelectorAll<HTMLElement>(".file-row .c-name")].find((element) => element.title === name);
  if (cell === undefined) throw new Error(`no row ${name}`);
  return cell.parentElement as HTMLElement;
}

/** Names of the file-list rows in screen order. */
export function rowNames(): string[] {
  return [...document.querySelectorAll<HTMLElement>(".file-row")]
    .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
    .map((row) => (row.querySelector(".c-name") as HTMLElement).title);
}

/** The folder-tree row of the node with this name (the first when several share it). */
export function treeRow(name: string): HTMLElement {
  const label = [...document.querySelectorAll<HTMLElement>(".tree-name")].find((element) => element.title === name);
  if (label === undefined) throw new Error(`no tree node ${name}`);
  return label.parentElement as HTMLElement;
}

export function statusLine(): string {
  return document.querySelector(".statusbar")?.textContent ?? "";
}
