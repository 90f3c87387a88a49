// The archive browser of a logged-in user. It owns the view state (shown folder, its entries, the
// filter, the selection, the download list) and the listing cache, which lives exactly as long as
// this view. Failures that mean the session has ended lead back to the login view.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { BackendApi } from "./backend";
import { DownloadQueuePanel } from "./DownloadQueuePanel";
import { EntryFilter } from "./entryFilter";
import { FileList } from "./FileList";
import { FolderTree } from "./FolderTree";
import { errorText, joinRemotePath, visibleName } from "./format";
import { LogoutDialog } from "./LogoutDialog";
import { NameText } from "./NameText";
import { SettingsDialog } from "./SettingsDialog";
import { openDialog } from "./shell";
import { Toolbar } from "./Toolbar";
import { UPLOAD_AREA_PATH } from "./uploadArea";
import { UploadPane } from "./UploadPane";
import type { DirEntry, DownloadItem } from "./types";

export interface MainViewProps {
  user: string;
  onLogout: (message?: string) => void;
}

/** The status line's message; `name` is a local folder that follows the text, shown as a name. */
interface StatusMessage {
  text: string;
  name?: string;
}

const NO_STATUS: StatusMessage = { text: "" };

const SESSION_CODES = new Set(["not_logged_in", "banned", "invalid_credentials"]);

function failureCode(failure: unknown): string | undefined {
  if (typeof failure === "object" && failure !== null && "code" in failure) {
    const code = (failure as { code: unknown }).code;
    return typeof code === "string" ? code : undefined;
  }
  return undefined;
}

export function MainView({ user, onLogout }: MainViewProps) {
  const [currentPath, setCurrentPath] = useState("/");
  const [entries, setEntries] = useState<DirEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [filter, setFilter] = useState("");
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  const [jobs, setJobs] = useState<DownloadItem[]>([]);
  const [status, setStatusMessage] = useState<StatusMessage>(NO_STATUS);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [logoutOpen, setLogoutOpen] = useState(false);
  const cache = useRef(new Map<string, DirEntry[]>());
  // The folder shown right now; answers for any other folder are dropped when they arrive.
  const shownPath = useRef("/");
  // The parent may hand a new callback on every render; the latest one is used when a session ends.
  const onLogoutRef = useRef(onLogout);
  const setStatus = useCallback((text: string) => setStatusMessage(text === "" ? NO_STATUS : { text }), []);
  const entryFilter = useRef<EntryFilter | null>(null);
  entryFilter.current ??= new EntryFilter();
  useEffect(() => {
    onLogoutRef.current = onLogout;
  }, [onLogout]);

  const loadDir = useCallback(async (path: string): Promise<DirEntry[]> => {
    const cached = cache.current.get(path);
    if (cached !== undefined) return cached;
    const list = await BackendApi.listDir(path);
    cache.current.set(path, list);
    return list;
  }, []);

  const handleCommandError = useCallback((failure: unknown) => {
    const code = failureCode(failure);
    if (code !== undefined && SESSION_CODES.has(code)) {
      const message = code === "not_logged_in" ? "Sitzung abgelaufen, bitte neu anmelden." : errorText(failure);
      const leave = () => onLogoutRef.current(message);
      BackendApi.logout(false).then(leave, leave);
      return;
    }
    setStatus(errorText(failure));
  }, [setStatus]);

  const loadShown = useCallback(
    (path: string, replaceEntries: boolean) => {
      setLoading(true);
      loadDir(path).then(
        (list) => {
          if (shownPath.current !== path) return;
          setEntries(list);
          setStatus("");
          setLoading(false);
        },
        (failure: unknown) => {
          if (shownPath.current !== path) return;
          if (replaceEntries) setEntries([]);
          setLoading(false);
          handleCommandError(failure);
        },
      );
    },
    [loadDir, handleCommandError, setStatus],
  );

  const showFolder = useCallback(
    (path: string) => {
      if (path === shownPath.current) return;
      shownPath.current = path;
      setCurrentPath(path);
      setSelection(new Set());
      setFilter("");
      if (path === UPLOAD_AREA_PATH) {
        setEntries([]);
        setStatus("");
        setLoading(false);
        return;
      }
      loadShown(path, true);
    },
    [loadShown, setStatus],
  );

  const reload = () => {
    cache.current.delete(shownPath.current);
    loadShown(shownPath.current, false);
  };

  useEffect(() => {
    loadShown("/", true);
  }, [loadShown]);

  useEffect(() => {
    BackendApi.queue().then(setJobs, () => undefined);
    const subscription = BackendApi.onQueue(setJobs);
    return () => {
      subscription.then((unlisten) => unlisten(), () => undefined);
    };
  }, []);

  const shown = useMemo(() => (entryFilter.current as EntryFilter).apply(entries, filter) as DirEntry[], [entries, filter]);

  // With nothing selected, as after every folder change, nothing can be chosen: a big folder's
  // entries are then not walked once more before its first rows are drawn.
  const chosen = useMemo(
    () => (selection.size === 0 ? [] : shown.filter((entry) => selection.has(entry.name))),
    [shown, selection],
  );

  const downloadSelection = useCallback(async (picked: DirEntry[]) => {
    if (picked.length === 0) return;
    const folder = shownPath.current;
    try {
      let target = await BackendApi.targetDir();
      if (target === null) {
        const choice = await openDialog({ directory: true, title: "Wohin speichern?" });
        if (typeof choice !== "string") return;
        target = choice;
      }
      setStatus(picked.some((entry) => entry.isDir) ? "Ordner werden eingelesen …" : "");
      const items = picked.map((entry) => ({ path: joinRemotePath(folder, entry.name), isDir: entry.isDir, size: entry.size }));
      const added = await BackendApi.enqueue(items, target);
      setStatusMessage({ text: `${added} Datei(en) zur Warteschlange hinzugefügt → `, name: target });
    } catch (failure) {
      handleCommandError(failure);
    }
  }, [handleCommandError, setStatus]);

  const openEntry = useCallback(
    (entry: DirEntry) => {
      if (entry.isDir) showFolder(joinRemotePath(shownPath.current, entry.name));
      else void downloadSelection([entry]);
    },
    [showFolder, downloadSelection],
  );

  const confirmLogout = (forget: boolean) => {
    const hadActive = jobs.some((job) => job.state === "running" || job.state === "queued");
    BackendApi.logout(forget).then(
      () => onLogout(hadActive ? "Abgemeldet. Laufende Downloads wurden pausiert." : undefined),
      // The native side has already ended the session when only deleting the saved login failed,
      // so the login view follows with that failure as its message.
      (failure: unknown) => onLogout(errorText(failure)),
    );
  };

  const statusText =
    status.text !== "" ? status.text : `${entries.length} Einträge${filter !== "" ? `, ${shown.length} gefiltert` : ""}`;
  const statusName = status.text !== "" ? status.name : undefined;

  let mainPane;
  if (currentPath === UPLOAD_AREA_PATH) mainPane = <UploadPane />;
  else if (loading) mainPane = <div className="empty">Lade …</div>;
  else mainPane = <FileList entries={shown} selected={selection} onSelectionChange={setSelection} onOpen={openEntry} />;

  return (
    <div className="browser">
      <Toolbar
        user={user}
        currentPath={currentPath}
        filter={filter}
        chosenCount={chosen.length}
        onNavigate={showFolder}
        onFilterChange={setFilter}
        onReload={reload}
        onDownload={() => void downloadSelection(chosen)}
        onSettings={() => setSettingsOpen(true)}
        onLogout={() => setLogoutOpen(true)}
      />
      <div className="panes">
        <FolderTree current={currentPath} loadDir={loadDir} onSelect={showFolder} />
        <div className="main-pane">{mainPane}</div>
      </div>
      <div className="statusbar" title={statusName === undefined ? statusText : statusText + visibleName(statusName)}>
        {statusText}
        {statusName !== undefined && <NameText text={statusName} />}
      </div>
      <DownloadQueuePanel jobs={jobs} />
      {settingsOpen && <SettingsDialog onClose={() => setSettingsOpen(false)} />}
      {logoutOpen && <LogoutDialog onCancel={() => setLogoutOpen(false)} onConfirm={confirmLogout} />}
    </div>
  );
}
