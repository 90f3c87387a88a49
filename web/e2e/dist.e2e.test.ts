// The built page must consist of exactly the three files that the program embeds, and the page
// must work without any inline script.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { DIST } from "./harness";

describe("build output", () => {
  it("is index.html, one script and one stylesheet", () => {
    expect(readdirSync(DIST).sort()).toEqual(["assets", "index.html"]);
    const assets = readdirSync(join(DIST, "assets"));
    expect(assets).toHaveLength(2);
    expect(assets.filter((name) => /^index-[\w-]+\.js$/.test(name))).toHaveLength(1);
    expect(assets.filter((name) => /^index-[\w-]+\.css$/.test(name))).toHaveLength(1);
  });

  it("names the module script and then the stylesheet by absolute path and has one empty root", () => {
    const page = readFileSync(join(DIST, "index.html"), "utf8");
    const assets = readdirSync(join(DIST, "assets"));
    const script = assets.find((name) => name.endsWith(".js"));
    const style = assets.find((name) => name.endsWith(".css"));
    expect(page).toMatch(/^<!doctype html>\s*<html lang="de">/i);
    expect(page).toContain('<meta charset="UTF-8" />');
    expect(page).toContain('<meta name="viewport" content="width=device-width, initial-scale=1.0" />');
    expect(page).toContain("<title>Quenbar Download</title>");
    const scriptAt = page.indexOf(`<script type="module" crossorigin src="/assets/${script}"></script>`);
    const styleAt = page.indexOf(`<link rel="stylesheet" crossorigin href="/assets/${style}">`);
    expect(scriptAt).toBeGreaterThan(0);
    expect(styleAt).toBeGreaterThan(scriptAt);
    expect(page.indexOf("</head>")).toBeGreaterThan(styleAt);
    expect(page.match(/<script/g)).toHaveLength(1);
    expect(page).toContain('<body>\n    <div id="root"></div>\n  </body>');
  });
});
