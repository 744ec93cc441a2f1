// The build output is exactly the five files the shell embeds, with the page document
// and the style sheet as the shell serves them.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { JSDOM } from "jsdom";
import { beforeAll, describe, expect, test } from "vitest";
import { distDir } from "./harness";

function listFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    return entry.isDirectory() ? listFiles(path) : ["/" + relative(distDir, path).split("\\").join("/")];
  });
}

const read = (key: string) => readFileSync(join(distDir, key), "utf8");

function attributes(el: Element): Record<string, string> {
  return Object.fromEntries([...el.attributes].map((a) => [a.name, a.value]));
}

function svgSize(key: string): { width: string | null; height: string | null; viewBox: string | null } {
  const svg = new JSDOM(read(key), { contentType: "image/svg+xml" }).window.document.documentElement;
  return { width: svg.getAttribute("width"), height: svg.getAttribute("height"), viewBox: svg.getAttribute("viewBox") };
}

let files: string[];
let doc: Document;
let html: string;

beforeAll(() => {
  files = listFiles(distDir).sort();
  html = read("/index.html");
  doc = new JSDOM(html).window.document;
});

describe("dist/", () => {
  test("holds the page, one script, one style sheet and two root images, nothing else", () => {
    expect(files).toHaveLength(5);
    expect(files).toContain("/index.html");
    expect(files.filter((f) => /^\/assets\/index-[\w-]+\.js$/.test(f))).toHaveLength(1);
    expect(files.filter((f) => /^\/assets\/index-[\w-]+\.css$/.test(f))).toHaveLength(1);
    expect(files.filter((f) => /^\/[^/]+\.svg$/.test(f))).toHaveLength(2);
  });

  test("the page document has exactly the expected elements in order", () => {
    expect(html.startsWith("<!doctype html>")).toBe(true);
    expect(doc.doctype?.name).toBe("html");
    const root = doc.documentElement;
    expect(attributes(root)).toEqual({ lang: "en" });
    expect([...root.children].map((e) => e.tagName)).toEqual(["HEAD", "BODY"]);

    const script = files.find((f) => f.endsWith(".js"));
    const sheet = files.find((f) => f.endsWith(".css"));
    const head = [...doc.head.children].map((e) => [e.tagName, attributes(e)]);
    expect(head).toEqual([
      ["META", { charset: "UTF-8" }],
      ["LINK", { rel: "icon", type: "image/svg+xml", href: expect.stringMatching(/^\/[^/]+\.svg$/) }],
      ["META", { name: "viewport", content: "width=device-width, initial-scale=1.0" }],
      ["TITLE", {}],
      ["SCRIPT", { type: "module", crossorigin: "", src: script }],
      ["LINK", { rel: "stylesheet", crossorigin: "", href: sheet }],
    ]);
    expect(doc.querySelector("script")?.textContent).toBe("");

    const body = [...doc.body.children];
    expect(body.map((e) => [e.tagName, attributes(e)])).toEqual([["DIV", { id: "root" }]]);
    expect(body[0]?.childNodes).toHaveLength(0);
  });

  test("the style sheet is the one rule and a line feed", () => {
    const sheet = files.find((f) => f.endsWith(".css"))!;
    expect(read(sheet)).toBe(
      "body,html{-webkit-user-select:none;user-select:none;overflow:hidden;height:100%;width:100%;margin:0;padding:0;font-family:Roboto,sans-serif;color:#000;background-color:#f0f0f0}\n",
    );
  });

  test("the icon link names the 31.88 x 32 icon; the 206 x 231 image is named nowhere", () => {
    const icon = doc.querySelector("link[rel=icon]")!.getAttribute("href")!;
    expect(files).toContain(icon);
    expect(svgSize(icon)).toEqual({ width: "31.88", height: "32", viewBox: "0 0 31.88 32" });

    const image = files.find((f) => f.endsWith(".svg") && f !== icon)!;
    expect(svgSize(image)).toEqual({ width: "206", height: "231", viewBox: "0 0 206 231" });
    const name = image.slice(1);
    for (const f of files.filter((f) => !f.endsWith(".svg"))) expect(read(f)).not.toContain(name);
  });

  test("no settings value or dev-server code is built into the script", () => {
    const script = read(files.find((f) => f.endsWith(".js"))!);
    expect(script).not.toContain("ORVANE_SETTINGS is not set");
    expect(script).not.toContain("is not available in the dev server");
    expect(script).toContain("__ORVANE_SETTINGS__");
  });

  test("the script is pure ASCII, its other characters written as escapes", () => {
    const script = read(files.find((f) => f.endsWith(".js"))!);
    expect([...script].filter((c) => c.charCodeAt(0) > 0x7f)).toEqual([]);
    // MUI's zero-width space survives as an escape that the engine turns back into it.
    expect(script).toMatch(/\\u200b/i);
  });
});
