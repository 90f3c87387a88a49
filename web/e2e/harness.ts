// What the browser tests share: a small static server for the built page on loopback (with the
// program's content-security policy), Debian's chromium found on PATH and driven by
// playwright-core, and pages with the fake native bridge installed before the page loads.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { delimiter, dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";

const HERE = dirname(fileURLToPath(import.meta.url));
export const DIST = join(HERE, "..", "dist");
export const ARTIFACTS = join(HERE, "..", "test-artifacts");
export const BRIDGE = join(HERE, "fakeBridge.js");

export const CSP =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src ipc: http://ipc.localhost";

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

export interface StaticServer {
  url: string;
  close: () => Promise<void>;
}

/** Serves the files of `root` on 127.0.0.1 at a free port; "/" is index.html. */
export async function serveStatic(root: string = DIST): Promise<StaticServer> {
  const server: Server = createServer((request, response) => {
    const path = new URL(request.url ?? "/", "http://127.0.0.1").pathname;
    if (path === "/favicon.ico") {
      // The browser asks for it on its own; the page has none.
      response.writeHead(204).end();
      return;
    }
    const relative = normalize(path === "/" ? "/index.html" : path);
    const file = join(root, relative);
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      "Content-Type": TYPES[extname(file)] ?? "application/octet-stream",
      "Content-Security-Policy": CSP,
    });
    response.end(readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  const port = typeof address === "object" && address !== null ? address.port : 0;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

/** The chromium to drive: the CHROMIUM setting when given, else the first "chromium" on PATH. */
export function findChromium(): string {
  const setting = process.env.CHROMIUM;
  if (setting !== undefined && setting !== "") return setting;
  for (const folder of (process.env.PATH ?? "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = join(folder, name);
      if (folder !== "" && existsSync(candidate)) return candidate;
    }
  }
  throw new Error("chromium not found on PATH");
}

export interface Browser {
  context: BrowserContext;
  close: () => Promise<void>;
}

/** Starts chromium headless with a fresh profile; the sandbox is turned off only for root. */
export async function launchBrowser(): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), "quenbar-web-e2e-"));
  const asRoot = process.getuid?.() === 0;
  const args = [
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ];
  if (asRoot) args.push("--no-sandbox");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    chromiumSandbox: !asRoot,
    args,
    viewport: { width: 1100, height: 720 },
    locale: "de-CH",
    timezoneId: "Europe/Zurich",
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export interface OpenedPage {
  page: Page;
  /** Content-security violations and script errors seen on the page. */
  problems: string[];
}

/** Opens the page with the fake bridge, in the given colour scheme. */
export async function openApp(
  browser: Browser,
  url: string,
  scheme: "light" | "dark" = "light",
  prepare = "",
): Promise<OpenedPage> {
  const page = await browser.context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(`pageerror: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  await page.emulateMedia({ colorScheme: scheme });
  await page.addInitScript({ path: BRIDGE });
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      console.error(`csp violation: ${event.violatedDirective}`);
    });
  });
  if (prepare !== "") await page.addInitScript(prepare);
  await page.goto(url);
  return { page, problems };
}

export function artifact(name: string): string {
  mkdirSync(ARTIFACTS, { recursive: true });
  return join(ARTIFACTS, name);
}

export interface Shared {
  server: StaticServer;
  browser: Browser;
}

/** One server of the built page and one browser for all tests of the calling file. */
export function sharedBrowser(): Shared {
  const shared = {} as Shared;
  beforeAll(async () => {
    shared.server = await serveStatic();
    shared.browser = await launchBrowser();
  });
  afterAll(async () => {
    await shared.browser?.close();
    await shared.server?.close();
  });
  return shared;
}
