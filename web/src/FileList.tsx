// The file list of the shown folder: a sortable header and a virtual body that creates only the
// rows near the visible part, so folders with very many entries stay quick. Sort order, scroll
// position and the selection anchor belong to the list and start afresh with every new list.
import { Glyph } from "./Glyph";
import { memo, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";

import { formatDate, formatSize, visibleName } from "./format";
import { NameText } from "./NameText";
import { onPressKey } from "./pressable";
import { EntrySorter, type SortDirection, type SortKey } from "./sortEntries";
import { useElementHeight } from "./useElementHeight";
import type { DirEntry } from "./types";

export const ROW_HEIGHT = 26;
export const EXTRA_ROWS = 10;

export interface FileListProps {
  entries: DirEntry[];
  selected: ReadonlySet<string>;
  onSelectionChange: (selection: Set<string>) => void;
  onOpen: (entry: DirEntry) => void;
}

const COLUMNS: ReadonlyArray<{ key: SortKey; title: string; className: string }> = [
  { key: "name", title: "Name", className: "col c-name sortable" },
  { key: "size", title: "Grösse", className: "col c-size sortable" },
  { key: "date", title: "Geändert", className: "col c-date sortable" },
];

function entryIcon(entry: DirEntry): string {
  if (!entry.isDir) return "📄";
  return entry.name === "Upload" ? "📥" : "📁";
}

// The download list arrives twice a second while downloads run; the list is drawn again only when
// its own props change.
export const FileList = memo(function FileList({ entries, selected, onSelectionChange, onOpen }: FileListProps) {
  const [sortKey, setSortKey] = useState<SortKey>("name");
  const [direction, setDirection] = useState<SortDirection>("asc");
  const [offset, setOffset] = useState(0);
  const anchor = useRef<string | null>(null);
  const [body, visibleHeight] = useElementHeight(400);

  // While the filter narrows one listing, each new result takes its order from the sorted listing.
  const sorter = useRef<EntrySorter | null>(null);
  sorter.current ??= new EntrySorter();
  const sorted = useMemo(() => (sorter.current as EntrySorter).sort(entries, sortKey, direction), [entries, sortKey, direction]);

  useEffect(() => {
    if (body.current !== null) body.current.scrollTop = 0;
    setOffset(0);
  }, [entries]);

  const sortBy = (key: SortKey) => {
    if (key === sortKey) {
      setDirection(direction === "asc" ? "desc" : "asc");
    } else {
      setSortKey(key);
      setDirection("asc");
    }
  };

  const clickRow = (event: MouseEvent, index: number) => {
    const name = sorted[index].name;
    const toggle = event.ctrlKey || event.metaKey;
    const next = toggle ? new Set(selected) : new Set<string>();
    const anchorIndex = anchor.current === null ? -1 : sorted.findIndex((entry) => entry.name === anchor.current);
    if (event.shiftKey && anchorIndex >= 0) {
      const [from, to] = anchorIndex <= index ? [anchorIndex, index] : [index, anchorIndex];
      for (let i = from; i <= to; i += 1) next.add(sorted[i].name);
    } else if (toggle && selected.has(name)) {
      next.delete(name);
    } else {
      // A Shift-click whose anchor the filter hides starts a new range at the clicked row.
      next.add(name);
      anchor.current = name;
    }
    onSelectionChange(next);
  };

  const keyDown = (event: KeyboardEvent) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "a") {
      event.preventDefault();
      const next = new Set(selected);
      for (const entry of sorted) next.add(entry.name);
      onSelectionChange(next);
    }
  };

  const count = sorted.length;
  const first = Math.max(0, Math.floor(offset / ROW_HEIGHT) - EXTRA_ROWS);
  const last = Math.min(count, Math.ceil((offset + visibleHeight) / ROW_HEIGHT) + EXTRA_ROWS);
  const rows = [];
  for (let index = first; index < last; index += 1) {
    const entry = sorted[index];
    rows.push(
      <div
        key={entry.name}
        className={selected.has(entry.name) ? "file-row selected" : "file-row"}
        role="option"
        aria-selected={selected.has(entry.name)}
        aria-posinset={index + 1}
        aria-setsize={count}
        style={{ top: index * ROW_HEIGHT }}
        onClick={(event) => clickRow(event, index)}
        onDoubleClick={() => onOpen(entry)}
      >
        <div className="col c-name" title={visibleName(entry.name)}>
          <Glyph symbol={entryIcon(entry)} /> <NameText text={entry.name} />
        </div>
        <div className="col c-size">{entry.isDir ? "" : formatSize(entry.size)}</div>
        <div className="col c-date">{formatDate(entry.lastModified)}</div>
      </div>,
    );
  }

  return (
    <div className="filelist">
      <div className="filelist-head">
        {COLUMNS.map((column) => (
          <div
            key={column.key}
            className={column.className}
            role="button"
            tabIndex={0}
            onClick={() => sortBy(column.key)}
            onKeyDown={onPressKey(() => sortBy(column.key))}
          >
            {column.title} {column.key === sortKey && <Glyph symbol={direction === "asc" ? "▲" : "▼"} />}
          </div>
        ))}
      </div>
      <div
        className="filelist-body"
        ref={body}
        role="listbox"
        aria-label="Dateien"
        aria-multiselectable="true"
        tabIndex={0}
        onKeyDown={keyDown}
        onScroll={(event) => setOffset(event.currentTarget.scrollTop)}
      >
        {count === 0 ? (
          <div className="empty">Keine Einträge</div>
        ) : (
          <div className="filelist-content" style={{ height: count * ROW_HEIGHT }}>
            {rows}
          </div>
        )}
      </div>
    </div>
  );
});
