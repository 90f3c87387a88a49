// The browser's toolbar: breadcrumb, filter, reload, download, settings and the user's logout button.
import { Glyph } from "./Glyph";
import type { ReactNode } from "react";
import { NameText } from "./NameText";
import { visibleName } from "./format";
import { onPressKey } from "./pressable";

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

/** One part of the path; a <bdi>, so a folder name cannot reorder the parts around it. */
function Crumb({ target, onNavigate, children }: { target: string; onNavigate: (path: string) => void; children: string }) {
  const go = () => onNavigate(target);
  return (
    <bdi className="crumb" role="button" tabIndex={0} onClick={go} onKeyDown={onPressKey(go)}>
      {children}
    </bdi>
  );
}

function Breadcrumb({ currentPath, onNavigate }: { currentPath: string; onNavigate: (path: string) => void }) {
  const segments = currentPath === "/" ? [] : currentPath.slice(1).split("/");
  const parts: ReactNode[] = [
    <Crumb key="root" target="/" onNavigate={onNavigate}>
      Archiv
    </Crumb>,
  ];
  segments.forEach((segment, index) => {
    const target = `/${segments.slice(0, index + 1).join("/")}`;
    parts.push(
      <span key={`sep-${index}`} className="sep">
        ›
      </span>,
      <Crumb key={`crumb-${index}`} target={target} onNavigate={onNavigate}>
        {visibleName(segment)}
      </Crumb>,
    );
  });
  return <div className="breadcrumb">{parts}</div>;
}

export function Toolbar(props: ToolbarProps) {
  const { user, chosenCount } = props;
  const logoutTitle = `Abmelden (${visibleName(user)})`;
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
      <button type="button" title="Neu laden" aria-label="Neu laden" onClick={props.onReload}>
        <Glyph symbol="⟳" />
      </button>
      <button type="button" className="primary" disabled={chosenCount === 0} onClick={props.onDownload}>
        <Glyph symbol="⇩" />
        {chosenCount > 1 ? ` Herunterladen (${chosenCount})` : " Herunterladen"}
      </button>
      <button type="button" title="Einstellungen" aria-label="Einstellungen" onClick={props.onSettings}>
        <Glyph symbol="⚙" />
      </button>
      <button type="button" title={logoutTitle} aria-label={logoutTitle} onClick={props.onLogout}>
        <NameText text={user} /> <Glyph symbol="⏻" />
      </button>
    </div>
  );
}
