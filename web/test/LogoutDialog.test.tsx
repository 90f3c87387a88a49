import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MainView } from "../src/MainView";
import type { DownloadItem } from "../src/types";
import { FakeShell, settle } from "./fakeShell";
import { browserShell, job } from "./fixtures";

let shell: FakeShell;
afterEach(() => shell?.assertNoUnexpected());

async function openLogout(saved: boolean, jobs: DownloadItem[] = []) {
  shell = browserShell().reply("queue", jobs).reply("has_saved_login", saved);
  const onLogout = vi.fn();
  render(<MainView user="anna" onLogout={onLogout} />);
  await settle();
  const typist = userEvent.setup();
  await typist.click(screen.getByTitle("Abmelden (anna)"));
  await settle();
  return { onLogout, typist };
}

function checkbox(): HTMLInputElement | null {
  return screen.queryByLabelText("Gespeicherte Anmeldedaten löschen") as HTMLInputElement | null;
}

describe("LogoutDialog and the logout", () => {
  it.each<[string, boolean, boolean, boolean]>([
    ["without a saved login", false, false, false],
    ["with a saved login, checkbox kept", true, false, true],
    ["with a saved login, checkbox cleared", true, true, false],
  ])("%s", async (_case, saved, untick, forget) => {
    const { typist, onLogout } = await openLogout(saved);
    expect(screen.getByText("Abmelden?")).toBeTruthy();
    expect(checkbox()?.checked ?? null).toBe(saved ? true : null);
    if (untick) await typist.click(checkbox() as HTMLInputElement);
    shell.reply("logout", null);
    await typist.click(screen.getByRole("button", { name: "Abmelden" }));
    await settle();
    expect(shell.callsOf("logout").map((call) => call.args)).toEqual([{ forget }]);
    expect(onLogout).toHaveBeenCalledWith(undefined);
  });

  it.each<[string, DownloadItem[], string | undefined]>([
    ["a running download", [job({ state: "running" })], "Abgemeldet. Laufende Downloads wurden pausiert."],
    ["a queued download", [job({ state: "done" }), job({ state: "queued" })], "Abgemeldet. Laufende Downloads wurden pausiert."],
    ["only paused and finished ones", [job({ state: "paused" }), job({ state: "error" })], undefined],
  ])("with %s the login view shows %s", async (_case, jobs, message) => {
    const { typist, onLogout } = await openLogout(false, jobs);
    shell.reply("logout", null);
    await typist.click(screen.getByRole("button", { name: "Abmelden" }));
    await settle();
    expect(onLogout).toHaveBeenCalledWith(message);
  });

  it("cancels from the button and the backdrop without logging out", async () => {
    const { typist, onLogout } = await openLogout(true);
    await typist.click(screen.getByRole("button", { name: "Abbrechen" }));
    expect(screen.queryByText("Abmelden?")).toBeNull();
    await typist.click(screen.getByTitle("Abmelden (anna)"));
    await settle();
    expect(shell.callsOf("has_saved_login")).toHaveLength(2);
    expect(checkbox()?.checked).toBe(true);
    await typist.click(document.querySelector(".modal-backdrop") as HTMLElement);
    expect(screen.queryByText("Abmelden?")).toBeNull();
    expect(shell.callsOf("logout")).toHaveLength(0);
    expect(onLogout).not.toHaveBeenCalled();
  });

  it("leaves with the failure's text when only deleting the saved login failed", async () => {
    const { typist, onLogout } = await openLogout(true);
    shell.fail("logout", { code: "keyring", message: "Anmeldedaten-Speicher: locked" });
    await typist.click(screen.getByRole("button", { name: "Abmelden" }));
    await settle();
    expect(onLogout).toHaveBeenCalledWith("Anmeldedaten-Speicher: locked");
  });
});
