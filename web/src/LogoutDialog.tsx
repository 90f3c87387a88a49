// Confirms the logout. The checkbox that deletes the saved login appears only when one exists,
// and it is checked at first.
import { useEffect, useState } from "react";
import { BackendApi } from "./backend";
import { Modal } from "./Modal";

export interface LogoutDialogProps {
  onCancel: () => void;
  onConfirm: (forget: boolean) => void;
}

export function LogoutDialog({ onCancel, onConfirm }: LogoutDialogProps) {
  const [forget, setForget] = useState(true);
  const [hasSaved, setHasSaved] = useState(false);

  useEffect(() => {
    BackendApi.hasSavedLogin().then((saved) => setHasSaved(saved === true), () => undefined);
  }, []);

  return (
    <Modal title="Abmelden?" small onCancel={onCancel}>
      <p>Laufende Downloads werden pausiert und können nach der nächsten Anmeldung fortgesetzt werden.</p>
      {hasSaved && (
        <label className="checkbox">
          <input type="checkbox" checked={forget} onChange={(event) => setForget(event.target.checked)} />
          <span>Gespeicherte Anmeldedaten löschen</span>
        </label>
      )}
      <div className="modal-actions">
        <button type="button" onClick={onCancel}>
          Abbrechen
        </button>
        <button type="button" className="primary" onClick={() => onConfirm(hasSaved && forget)}>
          Abmelden
        </button>
      </div>
    </Modal>
  );
}
