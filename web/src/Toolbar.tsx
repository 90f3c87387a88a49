// The browser's toolbar: breadcrumb, filter, reload, download, settings and the user's logout button.
import type { ReactNode } from "react";

export interface ToolbarProps {
  user: string;
  currentPath: string;
  filter: string;
  chosenCount: number;
  onNavigate: (path: string) => void;
  onFilterChange: (text: string) => void;
  onReload: () => void;
  onDownload: () => void;
  onSettings: () => void;
  onLogout: () => void;
}

function Breadcrumb({ currentPath, onNavigate }: { currentPath: string; onNavigate: (path: string) => void }) {
  const segments = currentPath === "/" ? [] : currentPath.slice(1).split("/");
  const parts: ReactNode[] = [
    <span key="root" className="crumb" onClick={() => onNavigate("/")}>
      Archiv
    </span>,
  ];
  segments.forEach((segment, index) => {
    const target = `/${segments.slice(0, index + 1).join("/")}`;
    parts.push(
      <span key={`sep-${index}`} className="sep">
        ›
      </span>,
      <span key={`crumb-${index}`} className="crumb" onClick={() => onNavigate(target)}>
        {segment}
      </span>,
    );
  });
  return <div className="breadcrumb">{parts}</div>;
}

export function Toolbar(props: ToolbarProps) {
  const { user, chosenCount } = props;
  return (
    <div className="toolbar">
      <Breadcrumb currentPath={props.currentPath} onNavigate={props.onNavigate} />
      <div className="spacer" />
      <input
        className="filter"
        type="text"
        placeholder="Filtern …"
        value={props.filter}
        onChange={(event) => props.onFilterChange(event.target.value)}
      />
      <button type="button" title="Neu laden" onClick={props.onReload}>
        ⟳
      </button>
      <button type="button" className="primary" disabled={chosenCount === 0} onClick={props.onDownload}>
        {chosenCount > 1 ? `⇩ Herunterladen (${chosenCount})` : "⇩ Herunterladen"}
      </button>
      <button type="button" title="Einstellungen" onClick={props.onSettings}>
        ⚙
      </button>
      <button type="button" title={`Abmelden (${user})`} onClick={props.onLogout}>
        {`${user} ⏻`}
      </button>
    </div>
  );
}
