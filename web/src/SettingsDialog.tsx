// Edits a copy of the settings and saves it as a whole. The dialog shows nothing until the
// settings have arrived; cancelling drops the edits.
import { useEffect, useId, useRef, useState } from "react";
import { BackendApi } from "./backend";
import { errorText } from "./format";
import { Modal } from "./Modal";
import { NameText } from "./NameText";
import { openDialog } from "./shell";
import type { OnConflict, Settings, TargetMode } from "./types";

export interface SettingsDialogProps {
  onClose: () => void;
}

const TARGET_MODES: ReadonlyArray<[TargetMode, string]> = [
  ["downloads", "Downloads"],
  ["desktop", "Desktop"],
  ["custom", "Eigener Ordner"],
  ["ask", "Jedes Mal fragen"],
];

const CONFLICT_RULES: ReadonlyArray<[OnConflict, string]> = [
  ["rename", "Umbenennen mit „(1)“"],
  ["skip", "Überspringen"],
  ["replace", "Ersetzen"],
];

/**
 * The bandwidth field's number; empty, unreadable and negative input count as 0 (no limit). The
 * rule applies to what the user typed: the field keeps its own text, so a half-typed "-" or "1e"
 * is not rewritten under the cursor.
 */
export function bandwidthFromField(text: string): number {
  const value = Number(text);
  // Not above 0 covers no number at all, negative numbers and "-0".
  return text.trim() !== "" && value > 0 ? value : 0;
}

export function SettingsDialog({ onClose }: SettingsDialogProps) {
  const [edited, setEdited] = useState<Settings | null>(null);
  const [bandwidthText, setBandwidthText] = useState("");
  const [error, setError] = useState("");
  const ids = useId();
  const errorLine = useRef<HTMLDivElement>(null);

  useEffect(() => {
    BackendApi.getSettings().then((settings) => {
      setEdited(settings);
      setBandwidthText(String(settings.bandwidthKbps));
    }, () => undefined);
  }, []);

  // In a small window the box scrolls; a new failure text must not stay out of sight.
  useEffect(() => {
    if (error !== "") errorLine.current?.scrollIntoView?.({ block: "nearest" });
  }, [error]);

  if (edited === null) return null;

  const update = (change: Partial<Settings>) => setEdited((previous) => (previous === null ? previous : { ...previous, ...change }));

  const chooseFolder = () => {
    openDialog({ directory: true, title: "Zielordner wählen" }).then(
      (choice) => {
        if (typeof choice === "string") update({ targetMode: "custom", customDir: choice });
      },
      () => undefined,
    );
  };

  const chooseMode = (mode: TargetMode) => {
    if (mode === "custom" && (edited.customDir === null || edited.customDir === "")) chooseFolder();
    else update({ targetMode: mode });
  };

  const save = () => {
    BackendApi.saveSettings(edited).then(onClose, (failure: unknown) => setError(errorText(failure)));
  };

  return (
    <Modal title="Einstellungen" onCancel={onClose}>
      <fieldset>
        <legend>Zielordner</legend>
        {TARGET_MODES.map(([mode, label]) => (
          <label key={mode} className="radio">
            <input type="radio" name="targetMode" checked={edited.targetMode === mode} onChange={() => chooseMode(mode)} />
            <span>{label}</span>
          </label>
        ))}
        {edited.targetMode === "custom" && (
          <div className="row">
            <NameText className="path" text={edited.customDir ?? ""} withTitle />
            <button type="button" className="small" onClick={chooseFolder}>
              Ändern …
            </button>
          </div>
        )}
      </fieldset>
      <fieldset>
        <legend id={`${ids}-conflict`}>Wenn die Datei schon existiert</legend>
        <select aria-labelledby={`${ids}-conflict`} value={edited.onConflict} onChange={(event) => update({ onConflict: event.target.value as OnConflict })}>
          {CONFLICT_RULES.map(([rule, label]) => (
            <option key={rule} value={rule}>
              {label}
            </option>
          ))}
        </select>
      </fieldset>
      <fieldset>
        <legend id={`${ids}-parallel`}>{`Gleichzeitige Downloads: ${edited.parallel}`}</legend>
        <input
          type="range"
          aria-labelledby={`${ids}-parallel`}
          min={1}
          max={5}
          step={1}
          value={edited.parallel}
          onChange={(event) => update({ parallel: Number(event.target.value) })}
        />
      </fieldset>
      <fieldset>
        <legend id={`${ids}-bandwidth`}>Bandbreitenlimit</legend>
        <div className="row">
          <input
            type="number"
            aria-labelledby={`${ids}-bandwidth`}
            aria-describedby={`${ids}-unit`}
            min={0}
            step={100}
            value={bandwidthText}
            onChange={(event) => {
              setBandwidthText(event.target.value);
              update({ bandwidthKbps: bandwidthFromField(event.target.value) });
            }}
          />
          <span id={`${ids}-unit`}>KB/s (0 = unbegrenzt)</span>
        </div>
      </fieldset>
      {error !== "" && (
        <div className="error" ref={errorLine}>
          {error}
        </div>
      )}
      <div className="modal-actions">
        <button type="button" onClick={onClose}>
          Abbrechen
        </button>
        <button type="button" className="primary" onClick={save}>
          Speichern
        </button>
      </div>
    </Modal>
  );
}
