// Display names of the transfer states, as the download panel and the upload pane show them.
import type { DownloadState, UploadState } from "./types";

export const DOWNLOAD_STATE_LABELS: Record<DownloadState, string> = {
  queued: "Wartet",
  running: "Lädt",
  paused: "Pausiert",
  done: "Fertig",
  skipped: "Übersprungen (existiert)",
  error: "Fehler",
  canceled: "Abgebrochen",
};

export const UPLOAD_STATE_LABELS: Record<UploadState, string> = {
  queued: "Wartet",
  running: "Wird hochgeladen",
  done: "Erfolgreich hochgeladen – danke!",
  rejected: "Abgelehnt",
  error: "Fehler",
  canceled: "Abgebrochen",
};
