#!/usr/bin/env node
// Browser benchmark of the web interface (not a test: it prints figures and exits 0 unless the
// browser cannot be driven). It serves the built web/dist on loopback, installs the fake native
// bridge of web/e2e, and measures in Debian's chromium:
//   1. a folder of 100,000 entries: time from the listing's reply to the first painted rows
//      (sorting included), and the number of row elements while scrolling compared with the
//      visible rows plus 20;
//   2. typing in the filter of that folder with real key presses: main-thread time per key (the
//      key's handling and render, style and layout, then the paint of its frame), narrowing with
//      "titel 12345" and widening again with Backspace, the wall time of the same 11 keys typed
//      at once, and whether the filtered rows keep the collator's order;
//   3. "queue-changed" with 10,000 download items: time from the parsed payload to the painted
//      panel, for the first event and for steady events every 500 ms.
// Run `scripts/build-web.sh` first. Usage: node bench/web/run.mjs [--rounds N] [--folder-every N]
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { delimiter, dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const HERE = dirname(fileURLToPath(import.meta.url));
const WEB = join(HERE, "..", "..", "web");
const DIST = join(WEB, "dist");
const BRIDGE = join(WEB, "e2e", "fakeBridge.js");
const require = createRequire(join(WEB, "package.json"));
const { chromium } = require("playwright-core");

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 ? Number(process.argv[at + 1]) || fallback : fallback;
}

const ROUNDS = option("--rounds", 7);
// Every FOLDER_EVERY-th entry of the big folder is a sub-folder (the folder tree draws each).
const FOLDER_EVERY = option("--folder-every", 50);
const FOLDER_SIZE = 100_000;
const QUEUE_SIZE = 10_000;

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH ?? "").split(delimiter)) {
    const candidate = join(folder, "chromium");
    if (folder !== "" && existsSync(candidate)) return candidate;
  }
  throw new Error("chromium not found on PATH");
}

async function serve(root) {
  const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? "/", "http://127.0.0.1").pathname;
    const file = join(root, normalize(path === "/" ? "/index.html" : path));
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(path === "/favicon.ico" ? 204 : 404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

// Runs in the page before its script: a saved login, a big folder "/Gross" and a timestamp taken
// when the first listing of that folder is handed to the page.
function prepare({ folderSize, folderEvery }) {
  const fake = window.__FAKE__;
  fake.state.saved = { username: "anna", password: "geheim" };
  const entries = [];
  for (let i = 0; i < folderSize; i += 1) {
    // Names in a scrambled order so that sorting has work to do.
    const n = (i * 7919) % folderSize;
    const isDir = i % folderEvery === 0;
    entries.push({
      name: isDir ? `Ordner ${n}` : `Titel ${n} – Ärger über Öl.mp3`,
      size: isDir ? 0 : (n * 1031) % 50_000_000,
      isDir,
      lastModified: `20${10 + (n % 15)}-0${1 + (n % 9)}-1${n % 10}T12:00:00`,
    });
  }
  fake.archive["/Gross"] = entries;
  fake.archive["/"].push(fake.dir("Gross"));
  window.__BENCH__ = { replyAt: 0 };
  const invoke = window.__QUENBAR__.invoke;
  window.__QUENBAR__.invoke = (cmd, args) => {
    const reply = invoke.call(window.__QUENBAR__, cmd, args);
    if (cmd !== "list_dir" || args.path !== "/Gross") return reply;
    // On a first opening the tree node asks for the same folder too. The file list asked first and
    // so gets the first reply: a later one must not move the start of the measurement.
    return reply.then((value) => {
      if (window.__BENCH__.replyAt === 0) window.__BENCH__.replyAt = performance.now();
      return value;
    });
  };
}

/** Resolves with [commit, paint] times after the first `.file-row` appears following the reply. */
const waitForRows = () =>
  new Promise((resolve) => {
    const seen = () => window.__BENCH__.replyAt > 0 && document.querySelector(".file-row") !== null;
    const finish = () => {
      const commit = performance.now();
      requestAnimationFrame(() => setTimeout(() => resolve([commit - window.__BENCH__.replyAt, performance.now() - window.__BENCH__.replyAt])));
    };
    if (seen()) return finish();
    const observer = new MutationObserver(() => {
      if (!seen()) return;
      observer.disconnect();
      finish();
    });
    observer.observe(document.body, { childList: true, subtree: true });
  });

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${median.toFixed(1)} ms, min ${sorted[0].toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms (n=${sorted.length})`;
}

async function benchFolder(page) {
  const paints = [];
  const commits = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    await page.evaluate(() => {
      window.__BENCH__.replyAt = 0;
    });
    const rows = page.evaluate(waitForRows);
    if (round === 0) await page.locator(".file-row", { has: page.locator('.c-name[title="Gross"]') }).dblclick();
    else await page.getByTitle("Neu laden").click();
    const [commit, paint] = await rows;
    commits.push(commit);
    paints.push(paint);
    await page.locator(".statusbar", { hasText: `${FOLDER_SIZE} Einträge` }).waitFor();
  }
  console.log(`100,000-entry folder, reply → rows in the page:  ${stats(commits)}`);
  console.log(`100,000-entry folder, reply → first paint:       ${stats(paints)}   (goal ≤ 300 ms)`);
  const folders = Math.ceil(FOLDER_SIZE / FOLDER_EVERY);
  console.log(`  of these the first opening (its tree node also draws its ${folders} sub-folders): ${paints[0].toFixed(1)} ms; reloads with ⟳: ${stats(paints.slice(1))}`);

  // The fast name sort must give the collator's own order: compare the first rows with it.
  const sameOrder = await page.evaluate(() => {
    const collator = new Intl.Collator("de", { numeric: true });
    const entries = window.__FAKE__.archive["/Gross"];
    const sorted = [...entries.filter((e) => e.isDir)].sort((a, b) => collator.compare(a.name, b.name))
      .concat([...entries.filter((e) => !e.isDir)].sort((a, b) => collator.compare(a.name, b.name)));
    const shown = [...document.querySelectorAll(".file-row")]
      .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
      .map((row) => row.querySelector(".c-name").title);
    return shown.every((name, index) => name === sorted[index].name) && shown.length > 0;
  });
  console.log(`first rows in the collator's order: ${sameOrder ? "yes" : "NO"}`);

  const scroll = await page.evaluate(async () => {
    const body = document.querySelector(".filelist-body");
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    const results = [];
    const positions = [0, 13, 260, 26_000, 1_000_003, 2_599_000 - body.clientHeight, body.scrollHeight];
    for (let step = 0; step < 200; step += 1) positions.push(Math.floor(Math.random() * body.scrollHeight));
    for (const position of positions) {
      const started = performance.now();
      body.scrollTop = position;
      body.dispatchEvent(new Event("scroll"));
      await frame();
      const offset = body.scrollTop;
      const height = body.clientHeight;
      const count = Math.round(body.scrollHeight / 26);
      const visible = Math.min(count, Math.ceil((offset + height) / 26)) - Math.floor(offset / 26);
      const above = Math.min(10, Math.floor(offset / 26));
      const below = Math.min(10, count - Math.min(count, Math.ceil((offset + height) / 26)));
      results.push({
        offset,
        rows: document.querySelectorAll(".file-row").length,
        expected: visible + above + below,
        visible,
        ms: performance.now() - started,
      });
    }
    return results;
  });
  const mismatches = scroll.filter((r) => r.rows !== r.expected);
  const inner = scroll.filter((r) => r.expected === r.visible + 20);
  console.log(
    `scrolling: ${scroll.length} positions, rows = visible + extra (10 above, 10 below, fewer only at the ends) ` +
      `at ${scroll.length - mismatches.length}/${scroll.length}; away from the ends visible + 20 at ${inner.filter((r) => r.rows === r.visible + 20).length}/${inner.length}; ` +
      `row counts seen ${[...new Set(scroll.map((r) => r.rows))].sort((a, b) => a - b).join(", ")}; scroll → painted frame ${stats(scroll.map((r) => r.ms))}`,
  );
  for (const r of mismatches.slice(0, 5)) console.log(`  mismatch at offset ${r.offset}: ${r.rows} rows, expected ${r.expected}`);
}

const FILTER_TEXT = "titel 12345";

/**
 * In the page: measures every key pressed from now on, from its keydown to its painted frame. The
 * page draws a key's change while the field's "input" event is dispatched (React flushes the
 * update of a discrete event at once), so a listener on the window, which runs after the page's
 * own, sees the change drawn; layout is then forced and the frame awaited.
 */
function watchKeys() {
  const watch = { results: [], pending: Promise.resolve(), first: 0, started: 0, done: null };
  window.__KEYS__ = watch;
  if (window.__KEYS_INSTALLED__) return;
  window.__KEYS_INSTALLED__ = true;
  document.addEventListener(
    "keydown",
    () => {
      const keys = window.__KEYS__;
      keys.started = performance.now();
      if (keys.first === 0) keys.first = keys.started;
      keys.pending = new Promise((resolve) => {
        keys.done = resolve;
      });
    },
    true,
  );
  window.addEventListener("input", () => {
    const keys = window.__KEYS__;
    void document.body.offsetHeight;
    const laidOut = performance.now();
    const started = keys.started;
    const done = keys.done;
    requestAnimationFrame(() => {
      const frameStart = performance.now();
      setTimeout(() => {
        keys.results.push({ work: laidOut - started, paint: performance.now() - frameStart, wall: performance.now() - started });
        done?.();
      });
    });
  });
}

/** In the page: whether the shown rows are the filtered listing in the collator's order, folders first. */
function filteredInOrder(text) {
  const collator = new Intl.Collator("de", { numeric: true });
  const needle = text.trim().toLocaleLowerCase("de");
  const entries = window.__FAKE__.archive["/Gross"].filter((e) => e.name.toLocaleLowerCase("de").includes(needle));
  const sorted = entries.filter((e) => e.isDir).sort((a, b) => collator.compare(a.name, b.name))
    .concat(entries.filter((e) => !e.isDir).sort((a, b) => collator.compare(a.name, b.name)));
  const shown = [...document.querySelectorAll(".file-row")]
    .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
    .map((row) => row.querySelector(".c-name").title);
  return { count: sorted.length, same: shown.length > 0 && shown.every((name, index) => name === sorted[index].name) };
}

async function benchFilter(page) {
  const field = page.getByPlaceholder("Filtern …");
  const perKey = async (keys) => {
    await page.evaluate(watchKeys);
    for (const key of keys) {
      await page.keyboard.press(key);
      await page.evaluate(() => window.__KEYS__.pending);
    }
    return page.evaluate(() => window.__KEYS__.results);
  };
  const narrowing = [];
  const widening = [];
  const atOnce = [];
  let order = { count: 0, same: true };
  for (let round = 0; round < ROUNDS; round += 1) {
    await field.click();
    narrowing.push(...(await perKey([...FILTER_TEXT])));
    const check = await page.evaluate(filteredInOrder, FILTER_TEXT);
    order = { count: check.count, same: order.same && check.same };
    widening.push(...(await perKey(Array(FILTER_TEXT.length).fill("Backspace"))));
    await page.locator(".statusbar", { hasText: /^100000 Einträge$/ }).waitFor();
    // All keys at once, as a fast typist sends them: wall time until the last one is painted.
    await page.evaluate(watchKeys);
    await page.keyboard.type(FILTER_TEXT);
    await page.locator(".statusbar", { hasText: `, ${order.count} gefiltert` }).waitFor();
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve))));
    atOnce.push(await page.evaluate(() => performance.now() - window.__KEYS__.first));
    await field.click();
    await page.keyboard.press("Control+a");
    await page.keyboard.press("Backspace");
    await page.locator(".statusbar", { hasText: /^100000 Einträge$/ }).waitFor();
  }
  const mainThread = (results) => results.map((x) => x.work + x.paint);
  console.log(`filter of the 100,000-entry folder, real key presses ("${FILTER_TEXT}", then Backspace; ${ROUNDS} rounds):`);
  console.log(`  per key typing on, main-thread time:   ${stats(mainThread(narrowing))}   (goal ≤ 30 ms)`);
  console.log(`  per key with Backspace, main-thread:   ${stats(mainThread(widening))}   (goal ≤ 30 ms)`);
  console.log(`  first key (the whole folder searched):  ${stats(mainThread(narrowing.filter((_, i) => i % FILTER_TEXT.length === 0)))}`);
  console.log(`  ${FILTER_TEXT.length} keys typed at once, first key → last painted: ${stats(atOnce)}`);
  console.log(`  filtered rows (${order.count} entries) in the collator's order: ${order.same ? "yes" : "NO"}`);
}

async function benchQueue(page) {
  const figures = await page.evaluate(async (size) => {
    const states = ["queued", "running", "paused", "done", "skipped", "error", "canceled"];
    const items = [];
    for (let i = 0; i < size; i += 1) {
      const state = i < 5 ? "running" : states[i % states.length];
      items.push({
        id: i + 1,
        name: `Hörspiel Folge ${i + 1}.m4b`,
        remotePath: `/Hörbücher/Hörspiel Folge ${i + 1}.m4b`,
        localPath: `/home/anna/Downloads/Hörspiel Folge ${i + 1}.m4b`,
        total: 80_000_000 + i,
        done: state === "done" ? 80_000_000 + i : (i * 4099) % 80_000_000,
        speed: state === "running" ? 2_000_000 : 0,
        state,
        error: state === "error" ? "Server nicht erreichbar. Bitte Internetverbindung prüfen. (error sending request)" : null,
      });
    }
    const fake = window.__FAKE__;
    const listeners = [...fake.state.listeners.values()].filter((l) => l.event === "queue-changed");
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    // Resolves when the panel's page content has changed (after the render that the event caused)
    // and style and layout are done.
    const rendered = () =>
      new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          observer.disconnect();
          void document.body.offsetHeight;
          resolve(performance.now());
        });
        observer.observe(document.querySelector(".queue"), { subtree: true, childList: true, characterData: true, attributes: true });
      });
    const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
    const afterPaint = () => new Promise((resolve) => setTimeout(() => resolve(performance.now())));
    // One event as the native side sends it: JSON text, parsed, then handed to the listeners.
    // work: payload handed over → page changed and laid out; paint: frame start → frame painted.
    const deliver = async (list) => {
      const payload = JSON.parse(JSON.stringify(list));
      const changed = rendered();
      const started = performance.now();
      for (const l of listeners) l.handler({ event: "queue-changed", payload });
      const laidOut = await changed;
      const frameStart = await nextFrame();
      const painted = await afterPaint();
      return { work: laidOut - started, paint: painted - frameStart, wall: painted - started };
    };
    const first = await deliver(items);
    const steady = [];
    for (let tick = 0; tick < 20; tick += 1) {
      await wait(500);
      for (let i = 0; i < 5; i += 1) items[i].done += 1_000_000;
      steady.push(await deliver(items));
    }
    const total = document.querySelector(".queue-head .muted")?.textContent;
    return { first, steady, jobs: document.querySelectorAll(".queue .job").length, total };
  }, QUEUE_SIZE);
  console.log(`10,000-item "queue-changed": head "${figures.total}", ${figures.jobs} item elements in the page`);
  const f = figures.first;
  console.log(`  first event (panel filled from empty): render+layout ${f.work.toFixed(1)} ms, paint ${f.paint.toFixed(1)} ms, painted ${f.wall.toFixed(1)} ms after the hand-over`);
  console.log(`  steady events every 500 ms, main-thread time (render+layout, then paint): ${stats(figures.steady.map((x) => x.work + x.paint))}   (goal ≤ 16 ms)`);
  console.log(`    of it render+layout: ${stats(figures.steady.map((x) => x.work))}; paint: ${stats(figures.steady.map((x) => x.paint))}`);
  console.log(`    wall time until painted (includes waiting for the next frame): ${stats(figures.steady.map((x) => x.wall))}`);
}

async function main() {
  if (!existsSync(join(DIST, "index.html"))) {
    console.error("web/dist is missing: run scripts/build-web.sh first");
    process.exit(2);
  }
  const server = await serve(DIST);
  const profile = mkdtempSync(join(tmpdir(), "quenbar-web-bench-"));
  const asRoot = process.getuid?.() === 0;
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  if (asRoot) args.push("--no-sandbox");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    chromiumSandbox: !asRoot,
    args,
    viewport: { width: 1100, height: 720 },
  });
  try {
    const page = await context.newPage();
    await page.addInitScript({ path: BRIDGE });
    await page.addInitScript(prepare, { folderSize: FOLDER_SIZE, folderEvery: FOLDER_EVERY });
    await page.goto(server.url);
    await page.getByTitle("Abmelden (anna)").waitFor();
    console.log(`chromium ${context.browser()?.version() ?? ""}, viewport 1100 × 720, ${ROUNDS} rounds`);
    await benchFolder(page);
    await benchFilter(page);
    await benchQueue(page);
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
    await server.close();
  }
}

await main();
