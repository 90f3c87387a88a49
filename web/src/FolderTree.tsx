// The folder tree on the left of the browser. Each node loads its child folders once when it is
// first open and keeps them while it is shown; closing a node drops its child nodes, so they are
// created and read again (from the listing cache where it holds them) on the next opening.
import { Glyph } from "./Glyph";
import { memo, startTransition, useEffect, useState } from "react";
import { sortByName } from "./collation";
import { joinRemotePath, visibleName } from "./format";
import { NameText } from "./NameText";
import { onPressKey } from "./pressable";
import { UPLOAD_AREA_PATH } from "./uploadArea";
import type { DirEntry } from "./types";

type LoadDir = (path: string) => Promise<DirEntry[]>;

export interface FolderTreeProps {
  current: string;
  loadDir: LoadDir;
  onSelect: (path: string) => void;
}

/** The tree is drawn again only when the shown folder changes, not with every download event. */
export const FolderTree = memo(function FolderTree({ current, loadDir, onSelect }: FolderTreeProps) {
  return (
    <div className="tree" role="tree" aria-label="Ordner">
      <FolderTreeNode path="/" name="Archiv" depth={0} current={current} loadDir={loadDir} onSelect={onSelect} initiallyOpen />
    </div>
  );
});

export interface FolderTreeNodeProps {
  path: string;
  name: string;
  depth: number;
  current: string;
  loadDir: LoadDir;
  onSelect: (path: string) => void;
  initiallyOpen?: boolean;
}

function isOnPath(nodePath: string, current: string): boolean {
  return nodePath === "/" || current === nodePath || current.startsWith(`${nodePath}/`);
}

export function FolderTreeNode({ path, name, depth, current, loadDir, onSelect, initiallyOpen = false }: FolderTreeNodeProps) {
  const onPath = isOnPath(path, current);
  const isUploadArea = path === UPLOAD_AREA_PATH;
  const [open, setOpen] = useState(initiallyOpen || onPath);
  const [children, setChildren] = useState<string[] | null>(isUploadArea ? [] : null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    if (onPath) setOpen(true);
  }, [onPath]);

  const needsLoad = open && children === null;
  useEffect(() => {
    if (!needsLoad) return;
    loadDir(path).then(
      (entries) => {
        const names = sortByName(entries.filter((entry) => entry.isDir).map((entry) => entry.name), (name) => name);
        // A folder may hold thousands of sub-folders. Their nodes are drawn as a transition, in
        // slices between frames, so the file list that opens with the same folder paints first.
        startTransition(() => {
          setChildren(names);
          setFailed(false);
        });
      },
      () => setFailed(true),
    );
  }, [needsLoad, loadDir, path]);

  const twisty = children !== null && children.length === 0 ? "" : open ? "▾" : "▸";

  return (
    <>
      <div
        className={path === current ? "tree-row selected" : "tree-row"}
        role="treeitem"
        tabIndex={0}
        aria-level={depth + 1}
        aria-selected={path === current}
        aria-expanded={twisty === "" ? undefined : open}
        style={{ paddingLeft: 6 + 14 * depth }}
        onClick={() => onSelect(path)}
        onKeyDown={onPressKey(() => onSelect(path))}
      >
        <span
          className="twisty"
          aria-hidden="true"
          onClick={(event) => {
            event.stopPropagation();
            setOpen(!open);
          }}
        >
          {twisty !== "" && <Glyph symbol={twisty} />}
        </span>
        <span className="tree-name" title={visibleName(name)}>
          <Glyph symbol={isUploadArea ? "📥" : "📁"} /> <NameText text={name} />
        </span>
      </div>
      {open && failed && (
        <div className="tree-row muted" role="treeitem" aria-level={depth + 2} style={{ paddingLeft: 20 + 14 * depth }}>
          Fehler beim Laden
        </div>
      )}
      {open &&
        children !== null &&
        children.map((child) => (
          <FolderTreeNode
            key={child}
            path={joinRemotePath(path, child)}
            name={child}
            depth={depth + 1}
            current={current}
            loadDir={loadDir}
            onSelect={onSelect}
          />
        ))}
    </>
  );
}
