// The records that the native side sends and receives, typed once for the whole page.
// Field names are exactly the JSON keys of the command replies and event payloads.

export interface DirEntry {
  name: string;
  size: number;
  isDir: boolean;
  lastModified: string | null;
}

export type DownloadState = "queued" | "running" | "paused" | "done" | "skipped" | "error" | "canceled";

export interface DownloadItem {
  id: number;
  name: string;
  remotePath: string;
  localPath: string;
  total: number;
  done: number;
  speed: number;
  state: DownloadState;
  error: string | null;
}

export interface EnqueueItem {
  path: string;
  isDir: boolean;
  size: number;
}

export type TargetMode = "downloads" | "desktop" | "custom" | "ask";
export type OnConflict = "skip" | "replace" | "rename";

export interface Settings {
  targetMode: TargetMode;
  customDir: string | null;
  onConflict: OnConflict;
  parallel: number;
  bandwidthKbps: number;
}

export type UploadState = "queued" | "running" | "done" | "rejected" | "error" | "canceled";

export interface UploadItem {
  id: number;
  name: string;
  size: number;
  sent: number;
  speed: number;
  state: UploadState;
  message: string | null;
}

export interface EnqueueUploadsReply {
  accepted: number;
  skipped: number;
}

/** The error object of a failed command body; plain-text rejections of the shell are strings. */
export interface AppErrorObject {
  code: string;
  message: string;
}
