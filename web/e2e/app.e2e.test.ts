// The whole page in a real browser against the fake native bridge: login, browsing in tree and
// list, downloads with pause and resume, settings, uploads by drop, logout, and screenshots of
// the three main screens in both colour schemes.
import { describe, expect, it } from "vitest";
import { dropFiles, fake, followWindow, job, login, row, rowNames, snapshot, status, treeRow, typeInto } from "./actions";
import { openApp, sharedBrowser } from "./harness";

const shared = sharedBrowser();

describe("Quenbar Download in the browser", () => {
  it("logs in, browses, downloads, changes settings, uploads and logs out", async () => {
    const { page, problems } = await openApp(shared.browser, shared.server.url, "light");

    // Login view in the small window; a wrong password is refused and emptied.
    await page.getByLabel("Benutzer").waitFor();
    expect(await followWindow(page, [380, 460])).toMatchObject({ minSize: [380, 460], resizable: false, maximizable: false });
    await snapshot(page, "login-light.png");
    await login(page, "anna", "falsch", false);
    await page.getByText("Benutzername oder Passwort falsch.").waitFor();
    expect(await page.getByLabel("Passwort").inputValue()).toBe("");
    await typeInto(page, page.getByLabel("Passwort"), "geheim");
    await page.getByLabel("Angemeldet bleiben").check();
    await page.getByRole("button", { name: "Anmelden" }).click();

    // The browser in the large window, root listed with folders first.
    await page.getByTitle("Abmelden (anna)").waitFor();
    expect(await followWindow(page, [1100, 720])).toMatchObject({ minSize: [760, 520], resizable: true, maximizable: true });
    await expect.poll(() => rowNames(page)).toEqual(["Hörbücher", "Musik", "Upload", "Liesmich.txt"]);
    expect(await status(page).textContent()).toBe("4 Einträge");

    // Folders from the tree and the list.
    await treeRow(page, "Musik").click();
    await expect.poll(() => rowNames(page)).toEqual(["Album 2", "Album 10", "cover.jpg"]);
    await row(page, "Album 2").dblclick();
    await expect.poll(() => rowNames(page)).toEqual(["01 Anfang.mp3", "02 Mitte.mp3", "03 Ende.mp3"]);
    expect(await page.locator(".breadcrumb").textContent()).toBe("Archiv›Musik›Album 2");
    expect(await treeRow(page, "Album 2").getAttribute("class")).toBe("tree-row selected");

    // Select two files and queue them.
    await row(page, "01 Anfang.mp3").click();
    await row(page, "02 Mitte.mp3").click({ modifiers: ["Control"] });
    await page.getByRole("button", { name: "⇩ Herunterladen (2)" }).click();
    await expect.poll(() => status(page).textContent()).toBe("2 Datei(en) zur Warteschlange hinzugefügt → /home/anna/Downloads");

    // The panel follows the progress; pause and resume the first download.
    const first = job(page, "01 Anfang.mp3");
    await first.locator(".job-info", { hasText: "Lädt" }).waitFor();
    await first.getByTitle("Pause").click();
    await first.locator(".job-info", { hasText: "Pausiert" }).waitFor();
    const pausedWidth = await first.locator(".job-fill").evaluate((fill) => (fill as HTMLElement).style.width);
    expect(parseFloat(pausedWidth)).toBeLessThan(100);
    await first.getByTitle("Fortsetzen").click();
    await first.locator(".job-info", { hasText: /^Fertig/ }).waitFor({ timeout: 30_000 });
    await job(page, "02 Mitte.mp3").locator(".job-info", { hasText: /^Fertig/ }).waitFor({ timeout: 30_000 });
    expect(await first.locator(".job-fill").evaluate((fill) => (fill as HTMLElement).style.width)).toBe("100%");
    expect(await page.locator(".queue-head .muted").textContent()).toBe("keine aktiven");
    await snapshot(page, "main-light.png");

    // Settings: ask for the folder every time, skip existing files, three at once.
    await page.getByTitle("Einstellungen").click();
    await page.getByLabel("Jedes Mal fragen").check();
    await page.getByRole("combobox").selectOption("skip");
    await page.getByRole("slider").focus();
    await page.keyboard.press("ArrowRight");
    await page.getByText("Gleichzeitige Downloads: 3").waitFor();
    await snapshot(page, "settings-light.png");
    await typeInto(page, page.getByRole("spinbutton"), "1.5");
    await page.getByRole("button", { name: "Speichern" }).click();
    await page.getByText("invalid args `settings` for command `save_settings`").waitFor();
    await typeInto(page, page.getByRole("spinbutton"), "250");
    await page.getByRole("button", { name: "Speichern" }).click();
    await page.getByText("Einstellungen").waitFor({ state: "detached" });
    expect(await fake(page, "state.settings")).toEqual({
      targetMode: "ask",
      customDir: null,
      onConflict: "skip",
      parallel: 3,
      bandwidthKbps: 250,
    });

    // With "ask" a double-click asks where to save.
    await page.evaluate(() => {
      (window as unknown as { __FAKE__: { state: { dialogAnswers: string[] } } }).__FAKE__.state.dialogAnswers.push("/tmp/ziel");
    });
    await row(page, "03 Ende.mp3").dblclick();
    await expect.poll(() => status(page).textContent()).toBe("1 Datei(en) zur Warteschlange hinzugefügt → /tmp/ziel");
    expect(await fake(page, "state.lastDialog")).toEqual({ directory: true, title: "Wohin speichern?" });

    // Upload area: drop a folder, a picture and a song.
    await treeRow(page, "Upload").click();
    await page.getByText("Dateien oder ganze Ordner hierher ziehen").waitFor();
    expect(await status(page).textContent()).toBe("0 Einträge");
    await dropFiles(page, ["/home/anna/Album", "/home/anna/bild.png", "/home/anna/c.mp3"]);
    await page
      .getByText("3 Datei(en) werden hochgeladen. 1 andere Datei(en) übersprungen (z. B. Cover, Booklets).")
      .waitFor();
    expect(await page.locator(".dropzone").getAttribute("class")).toBe("dropzone");
    await page.locator(".upload .job.state-error .job-info", { hasText: "Abgelehnt · Dateityp nicht erlaubt: .png" }).waitFor();
    await page.locator(".upload .job-info", { hasText: "Wird hochgeladen ·" }).first().waitFor();
    await page.locator(".upload .job-info", { hasText: "Erfolgreich hochgeladen – danke!" }).first().waitFor({ timeout: 30_000 });
    await snapshot(page, "upload-light.png");

    // Logout with the saved login deleted.
    await page.getByTitle("Abmelden (anna)").click();
    const forget = page.getByLabel("Gespeicherte Anmeldedaten löschen");
    await forget.waitFor();
    await snapshot(page, "logout-light.png");
    expect(await forget.isChecked()).toBe(true);
    await page.getByRole("button", { name: "Abmelden", exact: true }).click();
    await page.getByLabel("Benutzer").waitFor();
    expect(await page.getByLabel("Benutzer").inputValue()).toBe("");
    expect(await fake(page, "state.saved")).toBeNull();
    expect(await followWindow(page, [380, 460])).toMatchObject({ minSize: [380, 460], resizable: false });
    const logout = (await fake<{ cmd: string; args: unknown }[]>(page, "state.calls")).filter((call) => call.cmd === "logout");
    expect(logout).toEqual([{ cmd: "logout", args: { forget: true } }]);

    expect(problems).toEqual([]);
    await page.close();
  });

  it("logs in automatically with a saved login and tells that running downloads were paused", async () => {
    const prepare = `window.__FAKE__.state.saved = { username: "anna", password: "geheim" };`;
    const { page, problems } = await openApp(shared.browser, shared.server.url, "dark", prepare);
    await page.getByTitle("Abmelden (anna)").waitFor();
    await followWindow(page, [1100, 720]);
    await treeRow(page, "Hörbücher").click();
    await expect.poll(() => rowNames(page)).toEqual(["Krimi", "Hörspiel 9.m4b", "Hörspiel 10.m4b"]);
    await page.keyboard.press("Tab");
    await row(page, "Hörspiel 9.m4b").click();
    await page.keyboard.press("Control+a");
    await page.getByRole("button", { name: "⇩ Herunterladen (3)" }).click();
    await expect.poll(() => status(page).textContent()).toMatch(/^2 Datei\(en\) zur Warteschlange hinzugefügt/);
    await job(page, "Hörspiel 9.m4b").locator(".job-info", { hasText: "Lädt" }).waitFor();
    await snapshot(page, "main-dark.png");

    await treeRow(page, "Upload").click();
    await dropFiles(page, ["/home/anna/Album", "/home/anna/notiz.txt"]);
    await page.getByText("2 Datei(en) werden hochgeladen. 1 andere Datei(en) übersprungen (z. B. Cover, Booklets).").waitFor();
    await page.locator(".upload .job-info", { hasText: "Wird hochgeladen ·" }).first().waitFor();
    await snapshot(page, "upload-dark.png");

    await page.getByTitle("Abmelden (anna)").click();
    await page.getByLabel("Gespeicherte Anmeldedaten löschen").uncheck();
    await page.getByRole("button", { name: "Abmelden", exact: true }).click();
    await page.getByText("Abgemeldet. Laufende Downloads wurden pausiert.").waitFor();
    expect(await fake(page, "state.saved")).toEqual({ username: "anna", password: "geheim" });
    await followWindow(page, [380, 460]);
    await snapshot(page, "login-dark.png");

    // Logging in again finds the paused downloads and can resume them.
    await login(page, "anna", "geheim", false);
    const paused = job(page, "Hörspiel 9.m4b");
    await paused.locator(".job-info", { hasText: "Pausiert" }).waitFor();
    await paused.getByTitle("Fortsetzen").click();
    await paused.locator(".job-info", { hasText: "Lädt" }).waitFor();
    expect(problems).toEqual([]);
    await page.close();
  });

  it("keeps the start screen while the automatic login has not answered", async () => {
    const { page } = await openApp(shared.browser, shared.server.url, "light", "window.__FAKE__.state.autoLoginHold = true;");
    await page.getByText("Verbinde …").waitFor();
    await page.waitForTimeout(300);
    expect(await page.locator(".splash").textContent()).toBe("Verbinde …");
    expect(await fake(page, "state.window")).toEqual({});
    await page.close();
  });
});
