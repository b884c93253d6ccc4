// What a visitor sees of the converter's pages in Debian's chromium,
// headless, at device scale 1 in the page's own font:
// - every row's box holds its glyphs' ink: the page drawn whole and each
//   row drawn alone (the others hidden) agree inside that row's band, and
//   alone a row paints nothing outside it; rows of one height that follow
//   each other with no gap, every run starting at its column;
// - block and box glyphs (█ ║) join from row to row with no gap;
// - on a 375 px phone the art fits the width, its rows unbroken, and a
//   split page's links too;
// - the accessibility tree holds one image named by the title, and the
//   text below it;
// - a --fragment page with its --css style sheet looks as the whole page;
// - selecting all of the SVG and copying gives the rows the HTML gives.
//
//   node page_check.mjs CONVERTER FONT EXAMPLES_DIR
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

const [converter, font, examples] = process.argv.slice(2);

let failures = 0;
const check = (ok, what) => { if (!ok) { failures++; console.log("FAILED:", what); } };

// A random @-code file: text with descenders, colour codes, line ends and
// any byte but 26, from a seed.
function randomFile(seed) {
  let state = seed;
  const next = () => (state = (state * 1103515245 + 12345) >>> 0) / 4294967296;
  const hex = "0123456789ABCDEF";
  const bytes = [];
  const push = (text) => { for (const c of text) bytes.push(c.charCodeAt(0)); };
  while (bytes.length < 2500) {
    const pick = next();
    if (pick < 0.25) push(`@${hex[Math.floor(next() * 8)]}${hex[Math.floor(next() * 16)]}@`);
    else if (pick < 0.35) push("\r\n");
    else if (pick < 0.45) { const b = Math.floor(next() * 256); if (b !== 26 && b !== 64) bytes.push(b); }
    else push(["gypsy jig ", "quay ", "\xdb\xdb\xba\xba", "\xdf\xdc\xb3\xc4", "Agile fox ", "___ ", "ÿ"][Math.floor(next() * 7)]);
  }
  return Buffer.from(bytes);
}

const folder = mkdtempSync(join(tmpdir(), "varnook-pages-"));
const write = (name, data) => { const path = join(folder, name); writeFileSync(path, data); return path; };
const inputs = readdirSync(examples).filter((n) => n.endsWith(".txt")).map((n) => join(examples, n));
inputs.push(write("random-1.txt", randomFile(1)), write("random-2.txt", randomFile(2)));
inputs.push(write("descenders.txt", Buffer.from("@1E@gypsy jig@4F@ quay pq\r\n@2A@Svsop game_ yjg\r\n\r\n@07@gggg\r\n", "latin1")));
const blockRow = "@0F@" + "\xdb".repeat(8) + "@1E@" + "\xba".repeat(8);
const blocks = write("blocks.txt", Buffer.from((blockRow + "\r\n").repeat(24) + blockRow, "latin1"));
inputs.push(blocks);

const convert = (args) => execFileSync(converter, args, { stdio: ["ignore", "pipe", "pipe"] });

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
                                        args: ["--no-sandbox"] });

// The rows of the page's art: each an array of its spans' facts.
const rowFacts = () => {
  const pre = document.querySelector("pre.vn");
  const rows = [[]];
  for (const node of pre.childNodes) {
    if (node.nodeType === Node.TEXT_NODE) { for (const c of node.data) if (c === "\n") rows.push([]); }
    else rows[rows.length - 1].push(node);
  }
  if (rows[rows.length - 1].length === 0) rows.pop();
  window.vnRows = rows;
  const preBox = pre.getBoundingClientRect();
  return { left: preBox.left, rows: rows.map((spans) => spans.map((span) => {
    const rects = [...span.getClientRects()];
    return { top: rects[0].top, bottom: rects[0].bottom, left: rects[0].left, right: rects[rects.length - 1].right,
             lines: new Set(rects.map((r) => Math.round(r.top))).size, cells: [...span.textContent].length };
  })) };
};

// Screenshots are decoded and compared by the browser itself, in a blank
// page (the pages' own policy admits no image): the page drawn whole is
// kept there, each row alone compared with it.
let decoder = null;
async function shoot(page, width, height) {
  return (await page.screenshot({ clip: { x: 0, y: 0, width, height }, type: "png" })).toString("base64");
}
const decoding = `window.vnDecode = async (b64, w, h) => {
  const image = new Image();
  image.src = "data:image/png;base64," + b64;
  await image.decode();
  const canvas = new OffscreenCanvas(w, h);
  const context = canvas.getContext("2d");
  context.drawImage(image, 0, 0);
  return context.getImageData(0, 0, w, h).data;
}`;
async function keepWhole(b64, width, height) {
  await decoder.evaluate(async ([b, w, h]) => { window.vnWhole = await window.vnDecode(b, w, h); }, [b64, width, height]);
}
// Pixels of the row alone (from `top`, `height` tall) that differ from the
// whole page, and pixels it paints outside its band.
async function compareRow(b64, width, height, top, band) {
  return decoder.evaluate(async ([b, w, h, t, rowHeight]) => {
    const alone = await window.vnDecode(b, w, h), whole = window.vnWhole;
    let differ = 0, outside = 0;
    for (let py = 0; py < h; py++) {
      const inside = py >= t && py < t + rowHeight;
      for (let px = 0; px < w; px++) {
        const at = (py * w + px) * 4;
        if (inside) {
          if (alone[at] !== whole[at] || alone[at + 1] !== whole[at + 1] || alone[at + 2] !== whole[at + 2]) differ++;
        } else if (alone[at] | alone[at + 1] | alone[at + 2]) {
          outside++;
        }
      }
    }
    return { differ, outside };
  }, [b64, width, height, top, band]);
}
// The lit pixels (any channel sum over 300) of the whole page, by column x.
async function gapsInColumns(width, height, top, bottom, columns) {
  return decoder.evaluate(([w, t, b, xs]) => {
    const lit = (x, y) => { const at = (y * w + x) * 4; return window.vnWhole[at] + window.vnWhole[at + 1] + window.vnWhole[at + 2] > 300; };
    let gaps = 0;
    for (const x of xs) {
      if (!lit(x, t + 3)) continue;  // not a lit column of the glyph
      for (let y = t; y < b; y++) if (!lit(x, y)) { gaps++; break; }
    }
    return gaps;
  }, [width, top, bottom, columns]);
}

try {
  const context = await browser.newContext({ deviceScaleFactor: 1, viewport: { width: 1280, height: 1000 },
                                             reducedMotion: "reduce" });
  decoder = await context.newPage();
  await decoder.evaluate(decoding);
  for (const input of inputs) {
    const pagePath = join(folder, "page.html");
    convert(["-t", "html", "--canvas", "screen", "-o", pagePath, input]);
    const page = await context.newPage();
    await page.goto("file://" + pagePath);
    const what = input.split("/").pop();
    const facts = await page.evaluate(rowFacts);
    const rows = facts.rows;
    const height = rows[0][0].bottom - rows[0][0].top;
    const lastRun = rows[0][rows[0].length - 1];
    const cell = (lastRun.right - facts.left) / rows[0].reduce((sum, span) => sum + span.cells, 0);
    let misplaced = 0, uneven = 0;
    rows.forEach((spans, y) => {
      let column = 0;
      for (const span of spans) {
        // Layout rounds each run to 1/64 px: a run may start that far off
        // for each before it, far below a pixel.
        if (Math.abs(span.left - facts.left - column * cell) > 0.25 || span.lines !== 1) misplaced++;
        if (Math.abs(span.top - (rows[0][0].top + y * height)) > 0.01 || Math.abs(span.bottom - span.top - height) > 0.01) uneven++;
        column += span.cells;
      }
    });
    check(misplaced === 0, `${what}: ${misplaced} runs off their column or broken`);
    check(uneven === 0, `${what}: ${uneven} runs not in their row's band of ${height} px`);
    check(Number.isInteger(height), `${what}: rows of ${height} px`);

    const width = Math.ceil(facts.left + 80 * cell), bottom = Math.ceil(rows[0][0].top + rows.length * height);
    await keepWhole(await shoot(page, width, bottom), width, bottom);
    let inkOutside = 0, bandDiffers = 0;
    for (let y = 0; y < rows.length; y++) {
      await page.evaluate((r) => window.vnRows.forEach((spans, i) => spans.forEach((s) => {
        s.style.visibility = i === r ? "" : "hidden"; })), y);
      const found = await compareRow(await shoot(page, width, bottom), width, bottom,
                                     Math.round(rows[0][0].top + y * height), height);
      bandDiffers += found.differ;
      inkOutside += found.outside;
    }
    await page.evaluate(() => window.vnRows.forEach((spans) => spans.forEach((s) => { s.style.visibility = ""; })));
    check(bandDiffers === 0, `${what}: ${bandDiffers} pixels of a row differ when it is drawn alone`);
    check(inkOutside === 0, `${what}: ${inkOutside} pixels painted outside a row's band`);

    if (input === blocks) {
      // Every pixel column of █ and ║ lit near the top of the art is lit
      // down to its foot.
      const columns = [];
      for (let x = Math.ceil(facts.left); x < Math.floor(facts.left + 16 * cell); x++) columns.push(x);
      const gaps = await gapsInColumns(width, bottom, Math.round(rows[0][0].top), bottom, columns);
      check(gaps === 0, `${what}: ${gaps} pixel columns of █ or ║ with a gap`);
    }

    // The accessibility tree: one image, named by the title, and the text.
    const client = await context.newCDPSession(page);
    await page.click("summary");
    const { nodes } = await client.send("Accessibility.getFullAXTree");
    const images = nodes.filter((n) => !n.ignored && (n.role?.value === "image" || n.role?.value === "img"));
    const title = await page.title();
    check(images.length === 1 && images[0].name?.value === title,
          `${what}: images ${JSON.stringify(images.map((n) => n.name?.value))}, title ${title}`);
    const firstText = (await page.evaluate(() => document.querySelector(".vn-text").textContent.split("\n")
      .find((line) => line.trim() !== "") || "")).trim();
    const spoken = nodes.filter((n) => !n.ignored && n.role?.value === "StaticText").map((n) => n.name?.value || "").join("\n");
    check(firstText === "" || spoken.includes(firstText), `${what}: the text ${JSON.stringify(firstText)} is not reachable`);
    await page.close();
  }

  // A fragment with its style sheet, inside a page of its own, looks as the
  // whole page does.
  const boxes = join(examples, "boxes.txt");
  const fragment = convert(["-t", "html", "--fragment", "--canvas", "screen", "--css", join(folder, "cells.css"), boxes]);
  writeFileSync(join(folder, "host.html"), `<!DOCTYPE html><html><head><meta charset="utf-8">` +
    `<link rel="stylesheet" href="cells.css"></head><body>${fragment}</body></html>`);
  convert(["-t", "html", "--canvas", "screen", "-o", join(folder, "whole.html"), boxes]);
  const shots = [];
  for (const name of ["host.html", "whole.html"]) {
    const page = await context.newPage();
    await page.goto("file://" + join(folder, name));
    shots.push(await page.screenshot({ clip: { x: 0, y: 0, width: 780, height: 480 } }));
    await page.close();
  }
  check(shots[0].equals(shots[1]), "--fragment with --css does not look as the whole page");

  // A phone: the art scaled to the screen's width, its rows unbroken.
  const phone = await browser.newContext({ viewport: { width: 375, height: 667 }, deviceScaleFactor: 2,
                                           isMobile: true, hasTouch: true });
  for (const input of inputs.slice(0, 3)) {
    const pagePath = join(folder, "phone.html");
    convert(["-t", "html", "-o", pagePath, input]);
    const page = await phone.newPage();
    await page.goto("file://" + pagePath);
    const seen = await page.evaluate(() => {
      const box = document.querySelector("pre.vn").getBoundingClientRect();
      return { right: box.right * visualViewport.scale, scrolls: document.documentElement.scrollWidth > innerWidth,
               scale: visualViewport.scale };
    });
    const lines = (await page.evaluate(rowFacts)).rows.every((spans) => spans.every((s) => s.lines === 1));
    check(seen.right <= 375.5 && !seen.scrolls && lines,
          `${input}: on a phone the art reaches ${seen.right} px of 375 (scale ${seen.scale}), rows unbroken ${lines}`);
    await page.close();
  }
  // A split page's links above art narrower than their line: they wrap
  // within the art's width, so that the page keeps the art's scale.
  const paged = write("paged.txt", Buffer.from("one@0LS@two@0LS@three", "latin1"));
  convert(["--split-pages", "-t", "html", "--columns", "10", "-O", join(folder, "paged"), paged]);
  {
    const page = await phone.newPage();
    await page.goto("file://" + join(folder, "paged", "paged.txt.p002.html"));
    const seen = await page.evaluate(() => {
      const box = document.querySelector("nav.vn-pages").getBoundingClientRect();
      const links = [...document.querySelectorAll("nav.vn-pages a")].map((a) => a.getBoundingClientRect());
      const art = document.querySelector("pre.vn").getBoundingClientRect().right;
      return { right: Math.max(box.right, ...links.map((r) => r.right)), art, width: innerWidth,
               scale: visualViewport.scale, scrolls: document.documentElement.scrollWidth > innerWidth,
               links: links.length };
    });
    check(seen.links === 4 && seen.right <= seen.width && seen.width < seen.art + 1 &&
          seen.width * seen.scale <= 375.5 && !seen.scrolls,
          `split page on a phone: ${seen.links} links reach ${seen.right} px of ${seen.width} beside art ` +
          `${seen.art} px (scale ${seen.scale}), scrolls ${seen.scrolls}`);
    await page.close();
  }
  await phone.close();

  // Copying: select all of the SVG and copy gives the HTML's rows.
  const copying = await browser.newContext({ deviceScaleFactor: 1 });
  await copying.grantPermissions(["clipboard-read", "clipboard-write"]);
  for (const input of inputs) {
    const copied = {};
    for (const format of ["html", "svg"]) {
      const path = join(folder, "copy." + format);
      convert(["-t", format, "--font", font, "--canvas", "screen", "-o", path, input]);
      const page = await copying.newPage();
      await page.goto("file://" + path);
      await page.keyboard.press("Control+A");
      await page.keyboard.press("Control+C");
      copied[format] = (await page.evaluate(() => navigator.clipboard.readText())).split("\n");
      await page.close();
    }
    // The page's copy ends with the closed text box's summary.
    const html = copied.html.slice(0, 25), svg = copied.svg;
    check(JSON.stringify(html) === JSON.stringify(svg),
          `${input}: the SVG copies as ${JSON.stringify(svg.slice(0, 3))}, the HTML as ${JSON.stringify(html.slice(0, 3))}`);
  }
  await copying.close();
  await context.close();
} finally {
  await browser.close();
  rmSync(folder, { recursive: true, force: true });
}
console.log(failures === 0 ? "pages: passed" : `pages: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
