import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { bandwidthFromField, SettingsDialog } from "../src/SettingsDialog";
import type { Settings } from "../src/types";
import { deferred, FakeShell, settle } from "./fakeShell";

let shell: FakeShell;
afterEach(() => shell?.assertNoUnexpected());

const DEFAULTS: Settings = { targetMode: "downloads", customDir: null, onConflict: "rename", parallel: 2, bandwidthKbps: 0 };

async function openDialog(settings: Settings = DEFAULTS) {
  shell = new FakeShell().reply("get_settings", { ...settings });
  const onClose = vi.fn();
  render(<SettingsDialog onClose={onClose} />);
  await settle();
  return { onClose, typist: userEvent.setup() };
}

function radio(label: string): HTMLInputElement {
  return screen.getByLabelText(label) as HTMLInputElement;
}

function saved(): unknown {
  return shell.callsOf("save_settings")[0]?.args.settings;
}

describe("SettingsDialog", () => {
  it("shows nothing until the settings arrive", async () => {
    shell = new FakeShell();
    const answer = deferred<Settings>();
    shell.on("get_settings", () => answer.promise);
    render(<SettingsDialog onClose={() => undefined} />);
    await settle();
    expect(document.body.textContent).toBe("");
    answer.resolve(DEFAULTS);
    await settle();
    expect(screen.getByText("Einstellungen")).toBeTruthy();
    expect(radio("Downloads").checked).toBe(true);
    expect(screen.getByText("Gleichzeitige Downloads: 2")).toBeTruthy();
  });

  it("saves every edit as one record and closes", async () => {
    const { typist, onClose } = await openDialog();
    shell.on("save_settings", ({ settings }) => settings);
    await typist.click(radio("Jedes Mal fragen"));
    await typist.selectOptions(screen.getByRole("combobox"), "Überspringen");
    fireEvent.change(screen.getByRole("slider"), { target: { value: "4" } });
    expect(screen.getByText("Gleichzeitige Downloads: 4")).toBeTruthy();
    await typist.type(screen.getByRole("spinbutton"), "{selectall}500");
    await typist.click(screen.getByRole("button", { name: "Speichern" }));
    await settle();
    expect(saved()).toEqual({ targetMode: "ask", customDir: null, onConflict: "skip", parallel: 4, bandwidthKbps: 500 });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("keeps the dialog open with the edits and the failure text when saving fails", async () => {
    const { typist, onClose } = await openDialog();
    shell.fail("save_settings", "invalid args `settings` for command `save_settings`: invalid type: floating point `1.5`");
    fireEvent.change(screen.getByRole("spinbutton"), { target: { value: "1.5" } });
    await typist.click(screen.getByRole("button", { name: "Speichern" }));
    await settle();
    expect(screen.getByText(/^invalid args `settings`/).className).toBe("error");
    expect((screen.getByRole("spinbutton") as HTMLInputElement).value).toBe("1.5");
    expect(saved()).toMatchObject({ bandwidthKbps: 1.5 });
    expect(onClose).not.toHaveBeenCalled();
  });

  it("asks for a folder when the own folder has none yet, and keeps the mode when that is cancelled", async () => {
    const { typist } = await openDialog();
    shell.reply("plugin:dialog|open", null);
    await typist.click(radio("Eigener Ordner"));
    await settle();
    expect(shell.callsOf("plugin:dialog|open")[0].args).toEqual({ options: { directory: true, title: "Zielordner wählen" } });
    expect(radio("Downloads").checked).toBe(true);
    expect(radio("Eigener Ordner").checked).toBe(false);
    shell.reply("plugin:dialog|open", "/media/archiv");
    await typist.click(radio("Eigener Ordner"));
    await settle();
    expect(radio("Eigener Ordner").checked).toBe(true);
    expect(screen.getByTitle("/media/archiv").textContent).toBe("/media/archiv");
    shell.reply("plugin:dialog|open", "/media/anders");
    await typist.click(screen.getByRole("button", { name: "Ändern …" }));
    await settle();
    expect(screen.getByTitle("/media/anders")).toBeTruthy();
    await typist.click(radio("Desktop"));
    shell.reply("save_settings", DEFAULTS);
    await typist.click(screen.getByRole("button", { name: "Speichern" }));
    expect(saved()).toMatchObject({ targetMode: "desktop", customDir: "/media/anders" });
  });

  it("switches to a kept own folder without asking", async () => {
    const { typist } = await openDialog({ ...DEFAULTS, customDir: "/srv/ziel" });
    expect(screen.queryByText("/srv/ziel")).toBeNull();
    await typist.click(radio("Eigener Ordner"));
    expect(shell.callsOf("plugin:dialog|open")).toHaveLength(0);
    expect(screen.getByText("/srv/ziel")).toBeTruthy();
  });

  it.each([
    ["backdrop", () => document.querySelector(".modal-backdrop") as HTMLElement, true],
    ["Abbrechen", () => screen.getByRole("button", { name: "Abbrechen" }), true],
    ["the box itself", () => screen.getByRole("dialog"), false],
  ])("a click on %s closes without saving: %s", async (_case, target, closes) => {
    const { typist, onClose } = await openDialog();
    await typist.click(target());
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
    expect(shell.callsOf("save_settings")).toHaveLength(0);
  });
});

describe("SettingsDialog bandwidth field", () => {
  // The field keeps what was typed; the rule applies to that text, not to every half-typed step.
  it.each<[string, string, string, number]>([
    ["a negative number", "{Control>}a{/Control}{Backspace}-5", "-5", 0],
    ["an exponent", "{Control>}a{/Control}{Backspace}1e3", "1e3", 1000],
    ["digits after emptying the field", "{Control>}a{/Control}{Backspace}250", "250", 250],
    ["an emptied field", "{Control>}a{/Control}{Backspace}", "", 0],
    ["digits typed after the shown value", "{end}5", "1005", 1005],
  ])("%s", async (_case, keys, shown, value) => {
    const { typist } = await openDialog({ ...DEFAULTS, bandwidthKbps: 100 });
    shell.on("save_settings", ({ settings }) => settings);
    const field = screen.getByRole("spinbutton", { name: "Bandbreitenlimit" }) as HTMLInputElement;
    await typist.type(field, keys);
    expect(field.value).toBe(shown);
    await typist.click(screen.getByRole("button", { name: "Speichern" }));
    await settle();
    expect(saved()).toMatchObject({ bandwidthKbps: value });
  });
});

describe("SettingsDialog as a modal dialog", () => {
  it("names its box and labels its controls", async () => {
    await openDialog();
    const box = screen.getByRole("dialog", { name: "Einstellungen" });
    expect(box.getAttribute("aria-modal")).toBe("true");
    expect(screen.getByRole("combobox", { name: "Wenn die Datei schon existiert" })).toBeTruthy();
    expect(screen.getByRole("slider", { name: "Gleichzeitige Downloads: 2" })).toBeTruthy();
    expect(screen.getByRole("spinbutton", { name: "Bandbreitenlimit" })).toBeTruthy();
  });

  it("a press inside the box that ends on the backdrop keeps the dialog and its edits", async () => {
    const { typist, onClose } = await openDialog();
    await typist.click(radio("Desktop"));
    const field = screen.getByRole("spinbutton");
    const backdrop = document.querySelector(".modal-backdrop") as HTMLElement;
    // Selecting text in the field and letting go over the backdrop: the click lands on the backdrop.
    await typist.pointer([{ keys: "[MouseLeft>]", target: field }, { target: backdrop }, { keys: "[/MouseLeft]", target: backdrop }]);
    expect(onClose).not.toHaveBeenCalled();
    expect(radio("Desktop").checked).toBe(true);
    await typist.pointer([{ keys: "[MouseLeft>]", target: backdrop }, { keys: "[/MouseLeft]", target: backdrop }]);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("Escape acts as Abbrechen", async () => {
    const { typist, onClose } = await openDialog();
    await typist.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(shell.callsOf("save_settings")).toHaveLength(0);
  });
});

describe("bandwidthFromField", () => {
  it.each([
    ["", 0],
    ["  ", 0],
    ["abc", 0],
    ["-100", 0],
    ["250", 250],
    ["1.5", 1.5],
    ["1e3", 1000],
    ["-0", 0],
  ])("%j → %d", (text, value) => {
    expect(bandwidthFromField(text)).toBe(value);
  });
});
