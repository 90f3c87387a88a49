// The only module that names the program's commands. Each wrapper sends one command and hands
// back its answer as the native side gave it: no retries, no time limits. Replies and event
// payloads are checked here, where they enter the page (records.ts): a reply of another shape
// rejects with a German text, and an event payload that is no list is dropped.
import { invoke, listen, type Unlisten } from "./shell";
import {
  decodeDirEntries,
  decodeDownloadList,
  decodeEnqueueUploadsReply,
  decodeSettings,
  decodeTexts,
  decodeUploadList,
} from "./records";
import type { DirEntry, DownloadItem, EnqueueItem, EnqueueUploadsReply, Settings, UploadItem } from "./types";

/** The rejection text of a reply that does not have the shape the page expects. */
export function unexpectedReply(cmd: string): string {
  return `Unerwartete Antwort des Programms auf „${cmd}“.`;
}

function checked<T>(cmd: string, args: Record<string, unknown>, decode: (value: unknown) => T | null): Promise<T> {
  return invoke<unknown>(cmd, args).then((reply) => {
    const value = decode(reply);
    if (value === null) throw unexpectedReply(cmd);
    return value;
  });
}

const textOrNull = (value: unknown): { text: string | null } | null =>
  value === null || typeof value === "string" ? { text: value } : null;
const count = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);
const flag = (value: unknown): { flag: boolean } | null => (typeof value === "boolean" ? { flag: value } : null);

function optionalText(cmd: string, args: Record<string, unknown> = {}): Promise<string | null> {
  return checked(cmd, args, textOrNull).then((reply) => reply.text);
}

/** Subscribes to an event whose payload is a list; payloads that are no list never reach `handler`. */
function listenList<T>(event: string, decode: (value: unknown) => T[] | null, handler: (items: T[]) => void): Promise<Unlisten> {
  return listen<unknown>(event, (record) => {
    const items = decode(record.payload);
    if (items !== null) handler(items);
  });
}

export const BackendApi = {
  serverUrl: (): Promise<string> => invoke<string>("server_url"),
  login: (username: string, password: string, remember: boolean): Promise<null> =>
    invoke<null>("login", { username, password, remember }),
  autoLogin: (): Promise<string | null> => optionalText("auto_login"),
  logout: (forget: boolean): Promise<null> => invoke<null>("logout", { forget }),
  hasSavedLogin: (): Promise<boolean> => checked("has_saved_login", {}, flag).then((reply) => reply.flag),
  listDir: (path: string): Promise<DirEntry[]> => checked("list_dir", { path }, decodeDirEntries),
  getSettings: (): Promise<Settings> => checked("get_settings", {}, decodeSettings),
  saveSettings: (settings: Settings): Promise<Settings> => invoke<Settings>("save_settings", { settings }),
  targetDir: (): Promise<string | null> => optionalText("target_dir"),
  enqueue: (items: EnqueueItem[], target: string | null): Promise<number> => checked("enqueue", { items, target }, count),
  queue: (): Promise<DownloadItem[]> => checked("queue", {}, decodeDownloadList),
  pause: (id: number): Promise<null> => invoke<null>("pause_download", { id }),
  resume: (id: number): Promise<null> => invoke<null>("resume_download", { id }),
  cancel: (id: number): Promise<null> => invoke<null>("cancel_download", { id }),
  clearFinished: (): Promise<null> => invoke<null>("clear_finished"),
  onQueue: (handler: (items: DownloadItem[]) => void): Promise<Unlisten> =>
    listenList("queue-changed", decodeDownloadList, handler),
};

export const UploadApi = {
  enqueue: (paths: string[]): Promise<EnqueueUploadsReply> =>
    checked("enqueue_uploads", { paths }, decodeEnqueueUploadsReply),
  list: (): Promise<UploadItem[]> => checked("uploads", {}, decodeUploadList),
  cancel: (id: number): Promise<null> => invoke<null>("cancel_upload", { id }),
  clear: (): Promise<null> => invoke<null>("clear_uploads"),
  endungen: (): Promise<string[]> => checked("upload_endungen", {}, decodeTexts),
  onChange: (handler: (items: UploadItem[]) => void): Promise<Unlisten> =>
    listenList("uploads-changed", decodeUploadList, handler),
};
