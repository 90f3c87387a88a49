// The only module that names the program's commands. Each wrapper sends one command and hands
// back the command's promise unchanged: no retries, no time limits, no conversion of replies.
import { invoke, listen, type Unlisten } from "./shell";
import type { DirEntry, DownloadItem, EnqueueItem, EnqueueUploadsReply, Settings, UploadItem } from "./types";

export const BackendApi = {
  serverUrl: (): Promise<string> => invoke<string>("server_url"),
  login: (username: string, password: string, remember: boolean): Promise<null> =>
    invoke<null>("login", { username, password, remember }),
  autoLogin: (): Promise<string | null> => invoke<string | null>("auto_login"),
  logout: (forget: boolean): Promise<null> => invoke<null>("logout", { forget }),
  hasSavedLogin: (): Promise<boolean> => invoke<boolean>("has_saved_login"),
  listDir: (path: string): Promise<DirEntry[]> => invoke<DirEntry[]>("list_dir", { path }),
  getSettings: (): Promise<Settings> => invoke<Settings>("get_settings"),
  saveSettings: (settings: Settings): Promise<Settings> => invoke<Settings>("save_settings", { settings }),
  targetDir: (): Promise<string | null> => invoke<string | null>("target_dir"),
  enqueue: (items: EnqueueItem[], target: string | null): Promise<number> =>
    invoke<number>("enqueue", { items, target }),
  queue: (): Promise<DownloadItem[]> => invoke<DownloadItem[]>("queue"),
  pause: (id: number): Promise<null> => invoke<null>("pause_download", { id }),
  resume: (id: number): Promise<null> => invoke<null>("resume_download", { id }),
  cancel: (id: number): Promise<null> => invoke<null>("cancel_download", { id }),
  clearFinished: (): Promise<null> => invoke<null>("clear_finished"),
  onQueue: (handler: (items: DownloadItem[]) => void): Promise<Unlisten> =>
    listen<DownloadItem[]>("queue-changed", (record) => handler(record.payload)),
};

export const UploadApi = {
  enqueue: (paths: string[]): Promise<EnqueueUploadsReply> =>
    invoke<EnqueueUploadsReply>("enqueue_uploads", { paths }),
  list: (): Promise<UploadItem[]> => invoke<UploadItem[]>("uploads"),
  cancel: (id: number): Promise<null> => invoke<null>("cancel_upload", { id }),
  clear: (): Promise<null> => invoke<null>("clear_uploads"),
  endungen: (): Promise<string[]> => invoke<string[]>("upload_endungen"),
  onChange: (handler: (items: UploadItem[]) => void): Promise<Unlisten> =>
    listen<UploadItem[]>("uploads-changed", (record) => handler(record.payload)),
};
