import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LoginView } from "../src/LoginView";
import { deferred, FakeShell, settle } from "./fakeShell";

let shell: FakeShell;
afterEach(() => shell?.assertNoUnexpected());

function fields() {
  return {
    user: screen.getByLabelText("Benutzer") as HTMLInputElement,
    password: screen.getByLabelText("Passwort") as HTMLInputElement,
    remember: screen.getByLabelText("Angemeldet bleiben") as HTMLInputElement,
    button: screen.getByRole("button", { name: /Anmelden/ }) as HTMLButtonElement,
  };
}

describe("LoginView", () => {
  it.each([
    ["", "", true],
    ["anna", "", true],
    ["", "geheim", true],
    ["   ", "geheim", false],
    ["anna", "geheim", false],
  ])("user %j and password %j: disabled %s", async (user, password, disabled) => {
    shell = new FakeShell();
    render(<LoginView initialError={null} onLogin={() => undefined} />);
    const form = fields();
    const typist = userEvent.setup();
    if (user !== "") await typist.type(form.user, user);
    if (password !== "") await typist.type(form.password, password);
    expect(form.button.disabled).toBe(disabled);
  });

  it("focuses the user name and shows the initial error", () => {
    shell = new FakeShell();
    render(<LoginView initialError="Sitzung abgelaufen, bitte neu anmelden." onLogin={() => undefined} />);
    expect(document.activeElement).toBe(fields().user);
    expect(screen.getByText("Sitzung abgelaufen, bitte neu anmelden.")).toBeTruthy();
  });

  it("sends the trimmed name and the password as typed, busy until the answer", async () => {
    shell = new FakeShell();
    const answer = deferred<null>();
    shell.on("login", () => answer.promise);
    const onLogin = vi.fn();
    render(<LoginView initialError="alt" onLogin={onLogin} />);
    const form = fields();
    const typist = userEvent.setup();
    await typist.type(form.user, "  anna ");
    await typist.type(form.password, " ge heim ");
    await typist.click(form.remember);
    await typist.keyboard("{Enter}");
    expect(shell.callsOf("login")[0].args).toEqual({ username: "anna", password: " ge heim ", remember: true });
    expect(form.button.textContent).toBe("Anmelden …");
    expect(form.button.disabled).toBe(true);
    expect(screen.queryByText("alt")).toBeNull();
    await typist.click(form.button);
    expect(shell.callsOf("login")).toHaveLength(1);
    answer.resolve(null);
    await settle();
    expect(onLogin).toHaveBeenCalledWith("anna");
  });

  it("shows the failure, empties only the password and stays disabled until a new one is typed", async () => {
    shell = new FakeShell().fail("login", { code: "invalid_credentials", message: "Benutzername oder Passwort falsch." });
    const onLogin = vi.fn();
    render(<LoginView initialError={null} onLogin={onLogin} />);
    const form = fields();
    const typist = userEvent.setup();
    await typist.type(form.user, "anna");
    await typist.type(form.password, "falsch");
    await typist.click(form.remember);
    await typist.click(form.button);
    await settle();
    expect(screen.getByText("Benutzername oder Passwort falsch.")).toBeTruthy();
    expect(form.password.value).toBe("");
    expect(form.user.value).toBe("anna");
    expect(form.remember.checked).toBe(true);
    expect(form.button.textContent).toBe("Anmelden");
    expect(form.button.disabled).toBe(true);
    await typist.type(form.user, "{Enter}");
    expect(shell.callsOf("login")).toHaveLength(1);
    await typist.type(form.password, "x");
    expect(form.button.disabled).toBe(false);
    expect(onLogin).not.toHaveBeenCalled();
  });

  it("shows a plain-text rejection verbatim", async () => {
    shell = new FakeShell().fail("login", "missing required key remember");
    render(<LoginView initialError={null} onLogin={() => undefined} />);
    const typist = userEvent.setup();
    await typist.type(fields().user, "anna");
    await typist.type(fields().password, "pw{Enter}");
    await settle();
    expect(screen.getByText("missing required key remember")).toBeTruthy();
  });
});
