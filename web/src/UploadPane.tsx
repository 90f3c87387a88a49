// The upload area: files and folders dropped on the window or picked in the open dialog are
// handed to the native side, which checks and uploads them. The pane only reports how many files
// were taken and shows the upload list as the native side last sent it.
import { Glyph } from "./Glyph";
import { memo, useCallback, useEffect, useState } from "react";
import { UploadApi } from "./backend";
import { errorText, formatSize, formatSpeed, visibleName } from "./format";
import { IconButton } from "./IconButton";
import { UPLOAD_STATE_LABELS } from "./labels";
import { progressPercent } from "./progress";
import { decodeTexts } from "./records";
import { onDragDropEvent, openDialog } from "./shell";
import type { EnqueueUploadsReply, UploadItem } from "./types";

function ignore(): void {}

const ALLOWED_NOTE =
  "Erlaubt sind Audio- und Videodateien (z. B. mp3, m4b, flac, mp4, mkv). Ordner wie „Künstler/Album“ oder „Serie/Staffel 1“ bleiben erhalten. Andere Dateien darin werden übersprungen.";
const SCAN_NOTE = "Jede Datei wird auf Viren geprüft. Hochgeladenes ist danach für dich nicht mehr sichtbar.";

/** The result line of one hand-over. */
export function uploadMessage(reply: EnqueueUploadsReply): string {
  const addition = reply.skipped > 0 ? ` ${reply.skipped} andere Datei(en) übersprungen (z. B. Cover, Booklets).` : "";
  if (reply.accepted > 0) return `${reply.accepted} Datei(en) werden hochgeladen.${addition}`;
  return `Keine Audio- oder Videodatei dabei.${addition}`;
}

const UploadJob = memo(function UploadJob({ item }: { item: UploadItem }) {
  let info = UPLOAD_STATE_LABELS[item.state];
  if (item.state === "running") {
    info += ` · ${formatSize(item.sent)} / ${formatSize(item.size)} · ${formatSpeed(item.speed)}`;
  }
  const showMessage = item.state !== "running" && item.state !== "done" && item.message !== null && item.message !== "";
  const stateClass = item.state === "rejected" ? "state-error" : `state-${item.state}`;
  const messagePart = showMessage ? ` · ${item.message}` : "";
  return (
    <div className={`job ${stateClass}`}>
      {/* A block of its own keeps the name apart from its neighbours; controls are written out. */}
      <div className="job-name" title={visibleName(item.name)}>
        {visibleName(item.name)}
      </div>
      <div className="job-bar">
        <div className="job-fill" style={{ width: `${progressPercent(item.state === "done", item.sent, item.size)}%` }} />
      </div>
      <div className="job-info" title={info + messagePart}>
        {info}
        {showMessage && <span className={item.state === "canceled" ? undefined : "job-error"}>{messagePart}</span>}
      </div>
      <div className="job-actions">
        {(item.state === "queued" || item.state === "running") && (
          <IconButton symbol="✕" label="Abbrechen" onClick={() => UploadApi.cancel(item.id).catch(ignore)} />
        )}
      </div>
    </div>
  );
});

export function UploadPane() {
  const [uploads, setUploads] = useState<UploadItem[]>([]);
  const [dragOver, setDragOver] = useState(false);
  const [extensions, setExtensions] = useState<string[]>([]);
  const [message, setMessage] = useState("");

  // Hand-overs do not wait for one another; the message shows whichever answer arrives last.
  const enqueuePaths = useCallback((paths: string[]) => {
    if (paths.length === 0) return;
    UploadApi.enqueue(paths).then(
      (reply) => setMessage(uploadMessage(reply)),
      (failure: unknown) => setMessage(errorText(failure)),
    );
  }, []);

  useEffect(() => {
    UploadApi.list().then(setUploads, ignore);
    UploadApi.endungen().then(setExtensions, ignore);
    const changes = UploadApi.onChange(setUploads);
    const drops = onDragDropEvent(({ payload }) => {
      if (payload.type === "enter" || payload.type === "over") {
        setDragOver(true);
      } else if (payload.type === "leave") {
        setDragOver(false);
      } else {
        setDragOver(false);
        enqueuePaths(decodeTexts(payload.paths) ?? []);
      }
    });
    return () => {
      for (const subscription of [changes, drops]) subscription.then((unlisten) => unlisten(), ignore);
    };
  }, [enqueuePaths]);

  const chooseAndEnqueue = (folders: boolean) => {
    const options = folders
      ? { directory: true, multiple: true, title: "Ordner hochladen" }
      : { multiple: true, title: "Dateien hochladen", filters: [{ name: "Audio und Video", extensions }] };
    openDialog(options).then((choice) => {
      if (Array.isArray(choice)) enqueuePaths(decodeTexts(choice) ?? []);
      else if (typeof choice === "string") enqueuePaths([choice]);
    }, ignore);
  };

  const finished = uploads.some((item) => item.state !== "queued" && item.state !== "running");

  return (
    <div className="upload">
      <div className={dragOver ? "dropzone hover" : "dropzone"}>
        <div className="dropzone-icon">
          <Glyph symbol="⇪" />
        </div>
        <div className="dropzone-title">Dateien oder ganze Ordner hierher ziehen</div>
        <div className="row center">
          <button type="button" onClick={() => chooseAndEnqueue(false)}>
            Dateien auswählen …
          </button>
          <button type="button" onClick={() => chooseAndEnqueue(true)}>
            Ordner auswählen …
          </button>
        </div>
        <div className="muted">{ALLOWED_NOTE}</div>
        <div className="muted">{SCAN_NOTE}</div>
      </div>
      <div className="queue-head">
        <b>Uploads</b>
        <span className="muted queue-message" title={message}>
          {message}
        </span>
        <div className="spacer" />
        {finished && (
          <button type="button" className="small" onClick={() => UploadApi.clear().catch(ignore)}>
            Erledigte entfernen
          </button>
        )}
      </div>
      <div className="queue-body">
        {uploads.length === 0 ? (
          <div className="empty">Noch nichts hochgeladen</div>
        ) : (
          uploads.map((item) => <UploadJob key={item.id} item={item} />)
        )}
      </div>
    </div>
  );
}
