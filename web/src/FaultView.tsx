// What the window shows instead of the views after a fault that no view handled: one German line,
// so the user never faces a blank window.
export const FAULT_TEXT = "Ein unerwarteter Fehler ist aufgetreten. Bitte Quenbar Download neu starten.";

export function FaultView() {
  return (
    <div className="splash" role="alert">
      <span className="error">{FAULT_TEXT}</span>
    </div>
  );
}
