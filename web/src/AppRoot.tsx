// The root of the page: the start screen while the automatic login runs, then the login form or
// the archive browser. Each switch creates the shown view anew, so a new login starts with empty
// fields and a fresh browser, and the window takes the size and flags of the view it shows.
import { useEffect, useState } from "react";
import { BackendApi } from "./backend";
import { errorText } from "./format";
import { LoginView } from "./LoginView";
import { MainView } from "./MainView";
import { applyWindowMode } from "./windowMode";

export function AppRoot() {
  const [user, setUser] = useState<string | null>(null);
  const [starting, setStarting] = useState(true);
  const [initialError, setInitialError] = useState<string | null>(null);
  useEffect(() => {
    BackendApi.autoLogin().then(
      (name) => {
        if (typeof name === "string" && name !== "") setUser(name);
        setStarting(false);
      },
      (failure: unknown) => {
        setInitialError(errorText(failure));
        setStarting(false);
      },
    );
  }, []);

  const loggedIn = user !== null && user !== "";

  useEffect(() => {
    if (starting) return;
    applyWindowMode(loggedIn ? "main" : "login").catch(() => undefined);
  }, [starting, loggedIn]);

  if (starting) {
    return <div className="splash">Verbinde …</div>;
  }
  if (loggedIn) {
    return (
      <MainView
        user={user}
        onLogout={(message) => {
          setInitialError(message ?? null);
          setUser(null);
        }}
      />
    );
  }
  return (
    <LoginView
      initialError={initialError}
      onLogin={(userName) => {
        setInitialError(null);
        setUser(userName);
      }}
    />
  );
}
