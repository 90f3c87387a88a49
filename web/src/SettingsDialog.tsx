// Edits a copy of the settings and saves it as a whole. The dialog shows nothing until the
// settings have arrived; cancelling drops the edits.
import { useEffect, useState } from "react";
import { BackendApi } from "./backend";
import { errorText } from "./format";
import { Modal } from "./Modal";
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

/** The bandwidth field's number; empty, unreadable and negative input count as 0 (no limit). */
export function bandwidthFromField(text: string): number {
  const value = Number(text);
  if (text.trim() === "" || Number.isNaN(value) || value < 0) return 0;
  return value;
}

export function SettingsDialog({ onClose }: SettingsDialogProps) {
  const [edited, setEdited] = useState<Settings | null>(null);
  const [error, setError] = useState("");

  useEffect(() => {
    BackendApi.getSettings().then(setEdited, () => undefined);
  }, []);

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
    <Modal onCancel={onClose}>
      <h2>Einstellungen</h2>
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
            <span className="path" title={edited.customDir ?? ""}>
              {edited.customDir}
            </span>
            <button type="button" className="small" onClick={chooseFolder}>
              Ändern …
            </button>
          </div>
        )}
      </fieldset>
      <fieldset>
        <legend>Wenn die Datei schon existiert</legend>
        <select value={edited.onConflict} onChange={(event) => update({ onConflict: event.target.value as OnConflict })}>
          {CONFLICT_RULES.map(([rule, label]) => (
            <option key={rule} value={rule}>
              {label}
            </option>
          ))}
        </select>
      </fieldset>
      <fieldset>
        <legend>{`Gleichzeitige Downloads: ${edited.parallel}`}</legend>
        <input
          type="range"
          min={1}
          max={5}
          step={1}
          value={edited.parallel}
          onChange={(event) => update({ parallel: Number(event.target.value) })}
        />
      </fieldset>
      <fieldset>
        <legend>Bandbreitenlimit</legend>
        <div className="row">
          <input
            type="number"
            min={0}
            step={100}
            value={edited.bandwidthKbps}
            onChange={(event) => update({ bandwidthKbps: bandwidthFromField(event.target.value) })}
          />
          <span>KB/s (0 = unbegrenzt)</span>
        </div>
      </fieldset>
      {error !== "" && <div className="error">{error}</div>}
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
