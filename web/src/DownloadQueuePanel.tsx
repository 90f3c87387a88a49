// The download panel at the bottom of the browser. It only shows the list that the native side
// last sent and asks for changes; every change arrives with the next "queue-changed".
import { memo } from "react";
import { BackendApi } from "./backend";
import { formatEta, formatSize, formatSpeed } from "./format";
import { DOWNLOAD_STATE_LABELS } from "./labels";
import { progressPercent } from "./progress";
import type { DownloadItem, DownloadState } from "./types";

const FINISHED: ReadonlySet<DownloadState> = new Set(["done", "skipped", "error", "canceled"]);
const NOT_CANCELABLE: ReadonlySet<DownloadState> = new Set(["done", "skipped", "canceled"]);

function ignore(): void {}

// Every event carries the whole list as new objects, so rows compare their fields and only the
// items that really changed are drawn again.
function sameJob(a: { job: DownloadItem }, b: { job: DownloadItem }): boolean {
  const x = a.job;
  const y = b.job;
  return (
    x.id === y.id &&
    x.name === y.name &&
    x.localPath === y.localPath &&
    x.total === y.total &&
    x.done === y.done &&
    x.speed === y.speed &&
    x.state === y.state &&
    x.error === y.error
  );
}

const DownloadJob = memo(function DownloadJob({ job }: { job: DownloadItem }) {
  let info = DOWNLOAD_STATE_LABELS[job.state];
  if (job.total > 0) info += ` · ${formatSize(job.done)} / ${formatSize(job.total)}`;
  if (job.state === "running" && job.speed > 0) {
    info += ` · ${formatSpeed(job.speed)} · noch ${formatEta(job.total - job.done, job.speed)}`;
  }
  const hasError = job.error !== null && job.error !== "";
  return (
    <div className={`job state-${job.state}`}>
      <div className="job-name" title={job.localPath}>
        {job.name}
      </div>
      <div className="job-bar">
        <div className="job-fill" style={{ width: `${progressPercent(job.state === "done", job.done, job.total)}%` }} />
      </div>
      <div className="job-info">
        {info}
        {hasError && <span className="job-error">{` · ${job.error}`}</span>}
      </div>
      <div className="job-actions">
        {(job.state === "queued" || job.state === "running") && (
          <button type="button" className="small" title="Pause" onClick={() => BackendApi.pause(job.id).catch(ignore)}>
            ⏸
          </button>
        )}
        {(job.state === "paused" || job.state === "error") && (
          <button type="button" className="small" title="Fortsetzen" onClick={() => BackendApi.resume(job.id).catch(ignore)}>
            ▶
          </button>
        )}
        {!NOT_CANCELABLE.has(job.state) && (
          <button type="button" className="small" title="Abbrechen" onClick={() => BackendApi.cancel(job.id).catch(ignore)}>
            ✕
          </button>
        )}
      </div>
    </div>
  );
}, sameJob);

export interface DownloadQueuePanelProps {
  jobs: DownloadItem[];
}

export function DownloadQueuePanel({ jobs }: DownloadQueuePanelProps) {
  let active = 0;
  let speedSum = 0;
  let finished = false;
  for (const job of jobs) {
    if (job.state === "running" || job.state === "queued") active += 1;
    if (job.state === "running") speedSum += job.speed;
    if (FINISHED.has(job.state)) finished = true;
  }
  let summary = active === 0 ? "keine aktiven" : `${active} aktiv/wartend`;
  if (speedSum > 0) summary += ` · ${formatSpeed(speedSum)}`;

  return (
    <div className="queue">
      <div className="queue-head">
        <b>Downloads</b>
        <span className="muted">{summary}</span>
        <div className="spacer" />
        {finished && (
          <button type="button" className="small" onClick={() => BackendApi.clearFinished().catch(ignore)}>
            Erledigte entfernen
          </button>
        )}
      </div>
      <div className="queue-body">
        {jobs.length === 0 ? (
          <div className="empty">Noch keine Downloads</div>
        ) : (
          jobs.map((job) => <DownloadJob key={job.id} job={job} />)
        )}
      </div>
    </div>
  );
}
