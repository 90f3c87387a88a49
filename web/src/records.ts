// Checks of the records that the native side sends, applied once where they enter the page (the
// wrappers in backend.ts). The views rely on the types of types.ts, so a value of another shape is
// never handed on: a list that is not an array is dropped whole, an item that cannot be shown is
// left out, and an optional text of the wrong type counts as absent. A record that has the right
// shape is handed on as it is, without a copy: lists of 100,000 entries arrive here.
import type { DirEntry, DownloadItem, DownloadState, EnqueueUploadsReply, Settings, UploadItem, UploadState } from "./types";

type Fields = Record<string, unknown>;

const DOWNLOAD_STATES: ReadonlySet<string> = new Set<DownloadState>([
  "queued",
  "running",
  "paused",
  "done",
  "skipped",
  "error",
  "canceled",
]);

const UPLOAD_STATES: ReadonlySet<string> = new Set<UploadState>(["queued", "running", "done", "rejected", "error", "canceled"]);

function isRecord(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isCount(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function textOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

/** The items of `value` that `decode` accepts, in their order; null when `value` is no array. */
function listOf<T>(value: unknown, decode: (item: unknown) => T | null): T[] | null {
  if (!Array.isArray(value)) return null;
  const out: T[] = [];
  for (const item of value) {
    const decoded = decode(item);
    if (decoded !== null) out.push(decoded);
  }
  return out;
}

function isTextOrNull(value: unknown): boolean {
  return value === null || typeof value === "string";
}

export function decodeDirEntry(value: unknown): DirEntry | null {
  if (!isRecord(value) || typeof value.name !== "string" || typeof value.isDir !== "boolean") return null;
  if (isCount(value.size) && isTextOrNull(value.lastModified)) return value as unknown as DirEntry;
  return {
    name: value.name,
    isDir: value.isDir,
    size: isCount(value.size) ? value.size : 0,
    lastModified: textOrNull(value.lastModified),
  };
}

export function decodeDownloadItem(value: unknown): DownloadItem | null {
  if (!isRecord(value)) return null;
  const { id, name, state, total, done, speed } = value;
  if (!isCount(id) || typeof name !== "string" || typeof state !== "string" || !DOWNLOAD_STATES.has(state)) return null;
  if (!isCount(total) || !isCount(done) || !isCount(speed)) return null;
  if (typeof value.remotePath === "string" && typeof value.localPath === "string" && isTextOrNull(value.error)) {
    return value as unknown as DownloadItem;
  }
  return {
    id,
    name,
    remotePath: typeof value.remotePath === "string" ? value.remotePath : "",
    localPath: typeof value.localPath === "string" ? value.localPath : "",
    total,
    done,
    speed,
    state: state as DownloadState,
    error: textOrNull(value.error),
  };
}

export function decodeUploadItem(value: unknown): UploadItem | null {
  if (!isRecord(value)) return null;
  const { id, name, state, size, sent, speed } = value;
  if (!isCount(id) || typeof name !== "string" || typeof state !== "string" || !UPLOAD_STATES.has(state)) return null;
  if (!isCount(size) || !isCount(sent) || !isCount(speed)) return null;
  if (isTextOrNull(value.message)) return value as unknown as UploadItem;
  return { id, name, size, sent, speed, state: state as UploadState, message: textOrNull(value.message) };
}

export const decodeDirEntries = (value: unknown): DirEntry[] | null => listOf(value, decodeDirEntry);
export const decodeDownloadList = (value: unknown): DownloadItem[] | null => listOf(value, decodeDownloadItem);
export const decodeUploadList = (value: unknown): UploadItem[] | null => listOf(value, decodeUploadItem);
export const decodeTexts = (value: unknown): string[] | null =>
  listOf(value, (item) => (typeof item === "string" ? item : null));

export function decodeSettings(value: unknown): Settings | null {
  if (!isRecord(value)) return null;
  const { targetMode, customDir, onConflict, parallel, bandwidthKbps } = value;
  if (targetMode !== "downloads" && targetMode !== "desktop" && targetMode !== "custom" && targetMode !== "ask") return null;
  if (onConflict !== "skip" && onConflict !== "replace" && onConflict !== "rename") return null;
  if (!isCount(parallel) || !isCount(bandwidthKbps)) return null;
  return { targetMode, customDir: textOrNull(customDir), onConflict, parallel, bandwidthKbps };
}

export function decodeEnqueueUploadsReply(value: unknown): EnqueueUploadsReply | null {
  if (!isRecord(value) || !isCount(value.accepted) || !isCount(value.skipped)) return null;
  return { accepted: value.accepted, skipped: value.skipped };
}
