// The download panel at the bottom of the browser. It only shows the list that the native side
// last sent and asks for changes; every change arrives with the next "queue-changed".
//
// The list can hold many thousands of items and arrives whole twice a second while downloads run,
// so the body creates only the items near its visible part (all items have the same height), and
// an item is drawn again only when one of its fields changed.
import { memo, useState } from "react";

import { BackendApi } from "./backend";
import { formatEta, formatSize, formatSpeed, visibleName } from "./format";
import { IconButton } from "./IconButton";
import { DOWNLOAD_STATE_LABELS } from "./labels";
import { progressPercent } from "./progress";
import { useElementHeight } from "./useElementHeight";
import type { DownloadItem, DownloadState } from "./types";

const FINISHED: ReadonlySet<DownloadState> = new Set(["done", "skipped", "error", "canceled"]);
const NOT_CANCELABLE: ReadonlySet<DownloadState> = new Set(["done", "skipped", "canceled"]);

function ignore(): void {}

// Every event carries the whole list as new objects, so rows compare their fields and only the
// items that really changed are drawn again.
function sameJob(a: { job: DownloadItem; top: number }, b: { job: DownloadItem; top: number }): boolean {
  const x = a.job;
  const y = b.job;
  return (
    a.top === b.top &&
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

export const JOB_HEIGHT = 39;
const EXTRA_JOBS = 5;

const DownloadJob = memo(function DownloadJob({ job, top }: { job: DownloadItem; top: number }) {
  let info = DOWNLOAD_STATE_LABELS[job.state];
  if (job.total > 0) info += ` · ${formatSize(job.done)} / ${formatSize(job.total)}`;
  if (job.state === "running" && job.speed > 0) {
    info += ` · ${formatSpeed(job.speed)} · noch ${formatEta(job.total - job.done, job.speed)}`;
  }
  const hasError = job.error !== null && job.error !== "";
  const errorPart = hasError ? ` · ${job.error}` : "";
  return (
    <div className={`job state-${job.state}`} style={{ top }}>
      {/* A block of its own keeps the name apart from its neighbours; controls are written out. */}
      <div className="job-name" title={visibleName(job.localPath)}>
        {visibleName(job.name)}
      </div>
      <div className="job-bar">
        <div className="job-fill" style={{ width: `${progressPercent(job.state === "done", job.done, job.total)}%` }} />
      </div>
      <div className="job-info" title={info + errorPart}>
        {info}
        {hasError && <span className="job-error">{errorPart}</span>}
      </div>
      <div className="job-actions">
        {(job.state === "queued" || job.state === "running") && (
          <IconButton symbol="⏸" label="Pause" onClick={() => BackendApi.pause(job.id).catch(ignore)} />
        )}
        {(job.state === "paused" || job.state === "error") && (
          <IconButton symbol="▶" label="Fortsetzen" onClick={() => BackendApi.resume(job.id).catch(ignore)} />
        )}
        {!NOT_CANCELABLE.has(job.state) && (
          <IconButton symbol="✕" label="Abbrechen" onClick={() => BackendApi.cancel(job.id).catch(ignore)} />
        )}
      </div>
    </div>
  );
}, sameJob);

function visibleJobs(jobs: DownloadItem[], offset: number, height: number) {
  const first = Math.max(0, Math.floor(offset / JOB_HEIGHT) - EXTRA_JOBS);
  const last = Math.min(jobs.length, Math.ceil((offset + height) / JOB_HEIGHT) + EXTRA_JOBS);
  const shown = [];
  for (let index = first; index < last; index += 1) {
    shown.push(<DownloadJob key={jobs[index].id} job={jobs[index]} top={index * JOB_HEIGHT} />);
  }
  return shown;
}

export interface DownloadQueuePanelProps {
  jobs: DownloadItem[];
}

export function DownloadQueuePanel({ jobs }: DownloadQueuePanelProps) {
  const [offset, setOffset] = useState(0);
  const [body, visibleHeight] = useElementHeight(400);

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
      <div className="queue-body" ref={body} onScroll={(event) => setOffset(event.currentTarget.scrollTop)}>
        {jobs.length === 0 ? (
          <div className="empty">Noch keine Downloads</div>
        ) : (
          <div className="queue-content" style={{ height: jobs.length * JOB_HEIGHT }}>
            {visibleJobs(jobs, offset, visibleHeight)}
          </div>
        )}
      </div>
    </div>
  );
}
