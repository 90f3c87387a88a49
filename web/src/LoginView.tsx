// The login form. The button stays disabled while a login runs and while a field is empty; the
// user name is sent without surrounding blanks and the password exactly as typed.
import { Glyph } from "./Glyph";
import { useState, type FormEvent } from "react";
import { BackendApi } from "./backend";
import { errorText } from "./format";

export interface LoginViewProps {
  initialError: string | null;
  onLogin: (userName: string) => void;
}

export function LoginView({ initialError, onLogin }: LoginViewProps) {
  const [userName, setUserName] = useState("");
  const [password, setPassword] = useState("");
  const [remember, setRemember] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(initialError ?? "");

  const enabled = !busy && userName !== "" && password !== "";

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!enabled) return;
    const trimmed = userName.trim();
    setBusy(true);
    setError("");
    BackendApi.login(trimmed, password, remember).then(
      () => {
        setBusy(false);
        onLogin(trimmed);
      },
      (failure: unknown) => {
        setError(errorText(failure));
        setPassword("");
        setBusy(false);
      },
    );
  };

  return (
    <form className="login" onSubmit={submit}>
      <div className="logo">
        <Glyph symbol="⇩" />
      </div>
      <h1>Quenbar Download</h1>
      <label className="field">
        <span>Benutzer</span>
        <input
          type="text"
          autoComplete="username"
          autoFocus
          value={userName}
          onChange={(e) => setUserName(e.target.value)}
        />
      </label>
      <label className="field">
        <span>Passwort</span>
        <input
          type="password"
          autoComplete="current-password"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
      </label>
      <label className="checkbox">
        <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
        <span>Angemeldet bleiben</span>
      </label>
      {error !== "" && <div className="error">{error}</div>}
      <button type="submit" className="primary" disabled={!enabled}>
        {busy ? "Anmelden …" : "Anmelden"}
      </button>
    </form>
  );
}
