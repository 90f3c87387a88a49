import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { AppRoot } from "../src/AppRoot";
import { applyWindowMode } from "../src/windowMode";
import { deferred, FakeShell, settle, WINDOW_OPS } from "./fakeShell";
import { browserShell, fileRow, NOT_LOGGED_IN } from "./fixtures";

let shell: FakeShell;
afterEach(() => shell?.assertNoUnexpected());

const LOGIN_MODE = [
  ["plugin:window|set_resizable", { value: false }],
  ["plugin:window|set_maximizable", { value: false }],
  ["plugin:window|set_min_size", { width: 380, height: 460 }],
  ["plugin:window|set_size", { width: 380, height: 460 }],
  ["plugin:window|center", {}],
];
const MAIN_MODE = [
  ["plugin:window|set_resizable", { value: true }],
  ["plugin:window|set_maximizable", { value: true }],
  ["plugin:window|set_min_size", { width: 760, height: 520 }],
  ["plugin:window|set_size", { width: 1100, height: 720 }],
  ["plugin:window|center", {}],
];

function windowCalls() {
  return shell.calls.filter((call) => WINDOW_OPS.includes(call.cmd)).map((call) => [call.cmd, call.args]);
}

describe("AppRoot", () => {
  it("shows only the start screen while the automatic login runs", async () => {
    shell = new FakeShell().on("auto_login", () => new Promise(() => undefined));
    render(<AppRoot />);
    await settle();
    expect(screen.getByText("Verbinde …").className).toBe("splash");
    expect(windowCalls()).toEqual([]);
  });

  it.each([
    ["no saved login", null],
    ["an empty name", ""],
  ])("shows the login form without message for %s", async (_case, answer) => {
    shell = new FakeShell().reply("auto_login", answer).allowWindowOps();
    render(<AppRoot />);
    await settle();
    expect(screen.getByLabelText("Benutzer")).toBeTruthy();
    expect(document.querySelector(".error")).toBeNull();
    expect(windowCalls()).toEqual(LOGIN_MODE);
  });

  it("shows the failure of the automatic login in the login form", async () => {
    shell = new FakeShell().fail("auto_login", { code: "network", message: "Server nicht erreichbar." }).allowWindowOps();
    render(<AppRoot />);
    await settle();
    expect(screen.getByText("Server nicht erreichbar.")).toBeTruthy();
  });

  it("opens the browser for a saved login in the main window mode", async () => {
    shell = browserShell().reply("auto_login", "anna").allowWindowOps();
    render(<AppRoot />);
    await settle();
    expect(screen.getByTitle("Abmelden (anna)").textContent).toBe("anna ⏻");
    expect(windowCalls()).toEqual(MAIN_MODE);
  });

  it("returns to the login view after a session expiry and starts afresh at the next login", async () => {
    let expired = false;
    shell = browserShell()
      .reply("auto_login", null)
      .allowWindowOps()
      .reply("login", null)
      .reply("logout", null);
    render(<AppRoot />);
    await settle();
    const typist = userEvent.setup();
    await typist.type(screen.getByLabelText("Benutzer"), "anna");
    await typist.type(screen.getByLabelText("Passwort"), "pw{Enter}");
    await settle();
    await typist.dblClick(fileRow("Musik"));
    await settle();
    expect(fileRow("Album 2")).toBeTruthy();
    // The next listing finds the session gone.
    expired = true;
    const base = shell.callsOf("list_dir").length;
    shell.on("list_dir", () => (expired ? Promise.reject(NOT_LOGGED_IN) : []));
    await typist.click(screen.getByTitle("Neu laden"));
    await settle();
    expect(shell.callsOf("list_dir").length).toBe(base + 1);
    expect(shell.callsOf("logout")[0].args).toEqual({ forget: false });
    expect(screen.getByText("Sitzung abgelaufen, bitte neu anmelden.")).toBeTruthy();
    expect((screen.getByLabelText("Benutzer") as HTMLInputElement).value).toBe("");
    expect(windowCalls()).toEqual([...LOGIN_MODE, ...MAIN_MODE, ...LOGIN_MODE]);
    // Logging in again shows a fresh browser at the root.
    expired = false;
    await typist.type(screen.getByLabelText("Benutzer"), "anna");
    await typist.type(screen.getByLabelText("Passwort"), "pw{Enter}");
    await settle();
    expect(shell.callsOf("list_dir").at(-1)?.args).toEqual({ path: "/" });
    expect(document.querySelector(".breadcrumb")?.textContent).toBe("Archiv");
  });
});

describe("applyWindowMode", () => {
  it("stops at the first failing operation and rejects", async () => {
    shell = new FakeShell().allowWindowOps().fail("plugin:window|set_maximizable", "not allowed");
    await expect(applyWindowMode("main")).rejects.toBe("not allowed");
    expect(windowCalls().map(([cmd]) => cmd)).toEqual(["plugin:window|set_resizable", "plugin:window|set_maximizable"]);
  });

  it("sends each operation only after the previous one answered", async () => {
    shell = new FakeShell().allowWindowOps();
    const first = deferred<null>();
    shell.on("plugin:window|set_resizable", () => first.promise);
    const done = applyWindowMode("login");
    await settle();
    expect(windowCalls()).toHaveLength(1);
    first.resolve(null);
    await done;
    expect(windowCalls()).toEqual(LOGIN_MODE);
  });
});
