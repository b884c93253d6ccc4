// The converter's HTML pages in Debian's chromium, headless: every row on one
// line and all rows of one width, the computed colours of every run the
// palette's for the model screen's cells, selecting all gives the text, no
// script runs, no request leaves the page, and blinking stops (and does not
// start under prefers-reduced-motion).
//
//   node browser_check.mjs CONVERTER MODEL_SCREEN EXAMPLES_DIR
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

const [converter, modelTool, examples] = process.argv.slice(2);

// The PC palette and the code page 437 glyphs, as this check knows them.
const PALETTE = ["000000", "0000aa", "00aa00", "00aaaa", "aa0000", "aa00aa", "aa5500", "aaaaaa",
                 "555555", "5555ff", "55ff55", "55ffff", "ff5555", "ff55ff", "ffff55", "ffffff"];
const LOW = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
const HIGH = "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐" +
             "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ";
const glyph = (b) => b < 32 ? LOW[b] : b === 127 ? "⌂" : b < 128 ? String.fromCharCode(b) : [...HIGH][b - 128];
const rgb = (hex) => `rgb(${parseInt(hex.slice(0, 2), 16)}, ${parseInt(hex.slice(2, 4), 16)}, ${parseInt(hex.slice(4), 16)})`;

let failures = 0;
const check = (ok, what) => { if (!ok) { failures++; console.log("FAILED:", what); } };

function modelScreen(file, columns, rows) {
  const out = execFileSync(modelTool, ["--no-title", String(columns), String(rows), file]).toString();
  return out.trim().split("\n").slice(1).map((line) => line.split(" ").map((pair) => {
    const [c, a] = pair.split(":").map((h) => parseInt(h, 16));
    return { glyph: glyph(c), fg: a & 15, bg: (a >> 4) & 7, blink: a >= 128 };
  }));
}

const folder = mkdtempSync(join(tmpdir(), "varnook-browser-"));
const hostile = join(folder, "hostile.txt");
writeFileSync(hostile, Buffer.from("<script>document.title='ran'</script><img src=x onerror=alert(1)>\r\n" +
  "@9E@blinking@07@ \"quoted\" & 'single' \x1b[31m\x9b\r\n", "latin1"));
const files = [join(examples, "palette.txt"), join(examples, "boxes.txt"), hostile];

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
                                        args: ["--no-sandbox"] });
try {
  for (const [index, file] of files.entries()) {
    const page_path = join(folder, `page${index}.html`);
    execFileSync(converter, ["-t", "html", "--canvas", "screen", "-o", page_path, file]);
    const model = modelScreen(file, 80, 25);

    for (const motion of ["no-preference", "reduce"]) {
      const context = await browser.newContext({ reducedMotion: motion, deviceScaleFactor: 1 });
      const page = await context.newPage();
      const requests = [];
      // Every request but those the page's policy blocked before they left.
      page.on("request", (request) => requests.push(request.url()));
      page.on("requestfailed", (request) => {
        if (/csp/i.test(request.failure()?.errorText || "")) {
          requests.splice(requests.indexOf(request.url()), 1);
        }
      });
      const dialogs = [];
      page.on("dialog", (dialog) => { dialogs.push(dialog.message()); dialog.dismiss(); });
      const url = "file://" + page_path;
      await page.goto(url);
      const what = `${file} (${motion})`;

      check(requests.length === 1 && requests[0] === url, `${what}: requests ${JSON.stringify(requests)}`);
      check(dialogs.length === 0, `${what}: a dialog opened`);
      const facts = await page.evaluate(() => {
        const pre = document.querySelector("pre");
        const rows = [[]];
        for (const node of pre.childNodes) {
          if (node.nodeType === Node.TEXT_NODE) { for (const c of node.data) if (c === "\n") rows.push([]); }
          else rows[rows.length - 1].push(node);
        }
        if (rows[rows.length - 1].length === 0) rows.pop();
        const lines = rows.map((spans) => {
          const range = document.createRange();
          range.setStartBefore(spans[0]);
          range.setEndAfter(spans[spans.length - 1]);
          const rects = [...range.getClientRects()].filter((r) => r.width > 0);
          const tops = new Set(rects.map((r) => Math.round(r.top)));
          const box = range.getBoundingClientRect();
          return { lines: tops.size, width: box.width };
        });
        const runs = rows.map((spans) => { let column = 0; return spans.map((span) => {
          const style = getComputedStyle(span);
          const run = { column, text: span.textContent, color: style.color, background: style.backgroundColor,
                        animation: style.animationName, duration: style.animationDuration,
                        count: style.animationIterationCount };
          column += [...span.textContent].length;
          return run;
        }); });
        // The art's text (the text for screen readers below it is closed).
        getSelection().selectAllChildren(pre);
        return { lines, runs, selected: getSelection().toString(), scripts: document.scripts.length,
                 images: document.images.length, title: document.title };
      });

      check(facts.lines.length === 25, `${what}: ${facts.lines.length} rows`);
      check(facts.lines.every((l) => l.lines === 1), `${what}: a row on more than one line`);
      // Equal to layout's rounding of each span (1/64 px), far below a cell.
      const widths = facts.lines.map((l) => l.width);
      check(Math.max(...widths) - Math.min(...widths) < 0.5, `${what}: rows of widths ${[...new Set(widths)]}`);
      check(facts.scripts === 0 && facts.images === 0 && facts.title !== "ran", `${what}: markup from the text`);

      const text = model.map((row) => row.map((c) => c.glyph).join("")).join("\n");
      check(facts.selected.replace(/\n+$/, "") === text, `${what}: the selected text differs`);

      // The page's policy stops what markup in it could still fetch.
      const violations = await page.evaluate(() => new Promise((resolve) => {
        const seen = [];
        document.addEventListener("securitypolicyviolation", (event) => seen.push(event.violatedDirective));
        document.body.insertAdjacentHTML("beforeend", '<img src="http://127.0.0.1:9/x.png">' +
          '<link rel="stylesheet" href="http://127.0.0.1:9/x.css">');
        setTimeout(() => resolve(seen), 300);
      }));
      check(violations.length === 2 && requests.length === 1,
            `${what}: the policy let ${JSON.stringify(requests.slice(1))} through (${violations})`);

      let wrong = 0;
      facts.runs.forEach((runs, y) => runs.forEach((run) => {
        const cell = model[y][run.column];
        const blinking = run.animation !== "none";
        if (run.color !== rgb(PALETTE[cell.fg]) || run.background !== rgb(PALETTE[cell.bg])) wrong++;
        if (motion === "reduce" ? blinking : blinking !== cell.blink) wrong++;
        if (blinking && parseFloat(run.duration) * parseFloat(run.count) > 5) wrong++;
      }));
      check(wrong === 0, `${what}: ${wrong} runs in other colours or blink`);
      await context.close();
    }
  }
} finally {
  await browser.close();
  rmSync(folder, { recursive: true, force: true });
}
console.log(failures === 0 ? "browser: passed" : `browser: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
