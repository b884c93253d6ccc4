// The gallery's index page in Debian's chromium, headless, opened over
// file:// from the folder the converter writes for inputs with hostile
// names: every link leads to a file of the folder, every thumbnail loads, no
// request leaves the folder, no script runs, and the names are text. Then a
// gallery of art of several widths and lengths at 1,280 and 375 pixels:
// every thumbnail shown at the one scale across the whole width of its art,
// and every link label on one line, whole.
//
//   node index_check.mjs CONVERTER FONT
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const [converter, font] = process.argv.slice(2);
const SIZE = 64;

let failures = 0;
const check = (ok, what) => { if (!ok) { failures++; console.log("FAILED:", what); } };

// A SAUCE record whose title is markup (the fields as the record lays them out).
function sauce(title) {
  const record = Buffer.alloc(128, 0);
  record.write("SAUCE00", 0, "latin1");
  record.write(title.padEnd(35, " "), 7, "latin1");
  record.write("20240101", 82, "latin1");
  record[94] = 1;  // a character file
  record[95] = 0;
  record.writeUInt16LE(80, 96);
  return Buffer.concat([Buffer.from("\x1a", "latin1"), record]);
}

// The inputs: names with markup, URL delimiters, a blank, a scheme, a
// percent sign, quotes, and bytes that are no UTF-8; one with a title that is
// markup. "100%25" would name "100%" if the '%' were left as it is.
const names = ["<b>bold.txt", "a#b.txt", "what?.txt", "with space.txt", "javascript:alert(1).txt",
               "100%25.txt", "q\"'.txt", "-dash.txt"].map((n) => Buffer.from(n));
names.push(Buffer.from([0xff, 0xfe, 0x2e, 0x74, 0x78, 0x74]));  // "\xff\xfe.txt"
const titled = Buffer.from("titled.txt");
names.push(titled);
// What each name shows as: printable UTF-8, other bytes as \xHH.
const shown = (name) => [...name].map((b) => b >= 0x20 && b < 0x7f && b !== 0x5c ? String.fromCharCode(b)
                                       : "\\x" + b.toString(16).padStart(2, "0")).join("");

// The file a file: URL names, its percent-encoded bytes decoded (names need
// not be UTF-8).
const fileOf = (url) => Buffer.from(new URL(url).pathname.replace(/%([0-9A-Fa-f]{2})|[^%]+/g,
  (text, hex) => hex ? String.fromCharCode(parseInt(hex, 16)) : Buffer.from(text).toString("latin1")), "latin1");

const scratch = realpathSync(mkdtempSync(join(tmpdir(), "varnook-index-")));
const inputs = join(scratch, "inputs");
const dir = join(scratch, "gallery");
mkdirSync(inputs);
const paths = names.map((name) => Buffer.concat([Buffer.from(inputs + "/"), name]));
paths.forEach((path, i) => writeFileSync(path, Buffer.concat([
  Buffer.from(`@1E@entry ${i} @4F@shown\r\n@07@` + "#".repeat(40) + "\r\n", "latin1"),
  names[i] === titled ? sauce("<img src=x onerror=alert(1)>") : Buffer.alloc(0)])));
const list = join(scratch, "list");
writeFileSync(list, Buffer.concat(paths.flatMap((path) => [path, Buffer.from([0])])));

try {
  execFileSync(converter, ["-q", "--font", font, "-O", dir, "--index", "-t", "html,png",
                           "--thumbnail", String(SIZE), "--files-from", list, "-0"], { stdio: "inherit" });
} catch (error) {
  console.log(`FAILED: the converter: ${error.message.split("\n")[0]}`);
  rmSync(scratch, { recursive: true, force: true });
  process.exit(1);
}
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
                                        args: ["--no-sandbox"] });
try {
  check(existsSync(join(dir, "index.html")), "no index.html");

  const context = await browser.newContext({ viewport: { width: 1024, height: 600 } });
  // Every request the page makes, and none but those for files of the folder.
  const requests = [];
  const outside = [];
  const inFolder = (url) => url.startsWith("file://") && fileOf(url).subarray(0, dir.length + 1).equals(Buffer.from(dir + "/"));
  await context.route("**/*", (route) => {
    const url = route.request().url();
    requests.push(url);
    if (inFolder(url)) return route.continue();
    outside.push(url);
    return route.abort();
  });
  const page = await context.newPage();
  const dialogs = [];
  page.on("dialog", (dialog) => { dialogs.push(dialog.message()); dialog.dismiss(); });
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(pathToFileURL(join(dir, "index.html")).href);

  // The lazy thumbnails, each brought into view and waited for.
  const images = await page.evaluate(async () => {
    const seen = [];
    for (const image of document.images) {
      image.scrollIntoView();
      await image.decode().catch(() => {});
      seen.push({ src: image.src, width: image.naturalWidth, height: image.naturalHeight, alt: image.alt,
                  lazy: image.loading === "lazy" });
    }
    return seen;
  });
  check(images.length === names.length, `${images.length} thumbnails for ${names.length} inputs`);
  for (const image of images) {
    // 80 columns of 8 pixels, the whole width, and the rows at the same scale.
    check(image.width === SIZE && image.height > 0 && image.height <= 0.75 * SIZE,
          `thumbnail ${image.src} is ${image.width} x ${image.height}`);
    check(image.lazy && inFolder(image.src) && existsSync(fileOf(image.src)),
          `thumbnail ${image.src}: not a lazy image of the folder`);
  }

  const facts = await page.evaluate(() => ({
    links: [...document.querySelectorAll("a")].map((a) => ({ href: a.href, attribute: a.getAttribute("href"),
                                                              label: a.textContent })),
    cards: [...document.querySelectorAll("li")].map((li) => li.innerText),
    elements: [...new Set([...document.querySelectorAll("*")].map((e) => e.localName))].sort(),
    handlers: [...document.querySelectorAll("*")].filter((e) => [...e.attributes].some(
      (a) => a.name.startsWith("on"))).length,
    scripts: document.scripts.length,
    title: document.title,
  }));
  // Each input: its thumbnail and its title, opening its page, and a link to each of its two outputs.
  check(facts.links.length === 4 * names.length, `${facts.links.length} links for ${names.length} inputs`);
  for (const link of facts.links) {
    check(!/^[a-z][a-z0-9+.-]*:/i.test(link.attribute) && !link.attribute.startsWith("/"),
          `link ${link.attribute} is not relative`);
    check(inFolder(link.href) && existsSync(fileOf(link.href)), `link ${link.href}: no file of the folder`);
  }
  const expected = ["a", "body", "div", "h1", "h2", "head", "html", "img", "li", "meta", "p", "style", "title", "ul"];
  const extra = facts.elements.filter((e) => !expected.includes(e));
  check(extra.length === 0, `elements from the names or titles: ${extra}`);
  check(facts.scripts === 0 && facts.handlers === 0 && dialogs.length === 0 && errors.length === 0,
        `script: ${facts.scripts} scripts, ${facts.handlers} handlers, dialogs ${dialogs}, errors ${errors}`);
  // Each name on a card of its own, in the order given, as text.
  const order = names.map((name) => facts.cards.findIndex((text) => text.includes(shown(name))));
  check(order.every((at, i) => at === i), `the names are on cards ${order}, not in order`);
  check(facts.cards.some((text) => text.includes("<img src=x onerror=alert(1)>")), "the SAUCE title is not shown");

  // The page's policy stops what markup in it could still fetch.
  const violations = await page.evaluate(() => new Promise((resolve) => {
    const seen = [];
    document.addEventListener("securitypolicyviolation", (event) => seen.push(event.violatedDirective));
    document.body.insertAdjacentHTML("beforeend", '<img src="http://127.0.0.1:9/x.png">' +
      '<link rel="stylesheet" href="http://127.0.0.1:9/x.css"><iframe src="index.html"></iframe>');
    setTimeout(() => resolve(seen), 300);
  }));
  check(violations.length === 3, `the policy let through what it should stop (${violations})`);
  check(outside.length === 0, `requests that leave the folder: ${JSON.stringify(outside)}`);
  check(requests.length === 1 + names.length, `${requests.length} requests: ${JSON.stringify(requests)}`);
  await context.close();

  // A collection: art of 80 and 40 columns (the width from a SAUCE record),
  // one row and a long bulletin, a 250-byte name, a PNG, an ANSI file, line
  // feeds alone, a git checkout's metadata, and two art packs of the same
  // names, each with six outputs to link.
  const art = join(scratch, "art");
  const row = (n) => `@${"123456"[n % 6]}F@` + "\xdb\xb1 row ".repeat(8).slice(0, 78) + "\r\n";
  const lines = (count) => Buffer.from(Array.from({ length: count }, (_, n) => row(n)).join(""), "latin1");
  const forty = sauce("");
  forty.writeUInt16LE(40, 1 + 96);
  const files = {
    "art/menus/main.txt": lines(25), "art/forty.txt": Buffer.concat([lines(12), forty]),
    "art/one-row.txt": lines(1), "art/bulletin.txt": lines(400), ["art/" + "n".repeat(250)]: lines(3),
    "art/red.png": Buffer.from("89504e470d0a1a0a0000000d49484452", "hex"),
    "art/colours.ans": Buffer.from("\x1b[1;33myellow\x1b[0m\r\n", "latin1"),
    "art/unix.txt": Buffer.from("@1E@line feeds\nalone\n", "latin1"),
    "art/.git/config": Buffer.from("[core]\n"), "art/.git/objects/ab": Buffer.from([0, 1, 2]),
    "packs/1994/FILE_ID.DIZ": lines(2), "packs/1995/FILE_ID.DIZ": lines(3),
  };
  for (const [name, bytes] of Object.entries(files)) {
    mkdirSync(join(scratch, name, ".."), { recursive: true });
    writeFileSync(join(scratch, name), bytes);
  }
  const inputs = Object.keys(files).filter((name) => !name.includes("/."));
  const gallery = join(scratch, "art-gallery");
  execFileSync(converter, ["-q", "--font", font, "-O", gallery, "--index", "-r", "-t", "html,png,svg,apng,ans,utf8",
                           art, join(scratch, "packs/1994"), join(scratch, "packs/1995")], { stdio: "inherit" });
  // Each card's picture, from the PNG beside its thumbnail; the widest sets the scale.
  const size = (path) => { const png = readFileSync(path); return [png.readUInt32BE(16), png.readUInt32BE(20)]; };
  for (const width of [1280, 375]) {
    const wide = await browser.newContext({ viewport: { width, height: 800 } });
    const view = await wide.newPage();
    await view.goto(pathToFileURL(join(gallery, "index.html")).href);
    const shown = await view.evaluate(async () => {
      const cards = [];
      for (const card of document.querySelectorAll("li")) {
        const image = card.querySelector("img");
        image.scrollIntoView();
        await image.decode().catch(() => {});
        cards.push({ src: image.src, natural: image.naturalWidth, naturalHeight: image.naturalHeight,
                     shown: image.getBoundingClientRect().width, shownHeight: image.getBoundingClientRect().height,
                     overflow: card.querySelector(".vn-links").scrollWidth > card.querySelector(".vn-links").clientWidth,
                     labels: [...card.querySelectorAll(".vn-links a")].map((a) => ({
                       text: a.textContent, lines: a.getClientRects().length,
                       clipped: a.scrollWidth > Math.ceil(a.getBoundingClientRect().width) })) });
      }
      return { cards, overflow: document.documentElement.scrollWidth > window.innerWidth };
    });
    check(shown.cards.length === inputs.length, `${width} px: ${shown.cards.length} cards for ${inputs.length} inputs`);
    const pictures = shown.cards.map((card) => size(fileOf(card.src.replace(/\.thumb\.png$/, ".png"))));
    const widest = Math.max(...pictures.map(([w]) => w));
    check(widest === 640, `${width} px: the widest picture is ${widest} pixels`);
    shown.cards.forEach((card, i) => {
      const [w, h] = pictures[i];
      // One scale for all, 160 / the widest picture; the whole width; the
      // top, as far down as three quarters of the thumbnail's width.
      check(card.natural === Math.ceil(w * 160 / widest) && Math.abs(card.shown - card.natural) < 0.5,
            `${width} px: ${card.src} of ${w} pixels shown ${card.shown} px wide, drawn ${card.natural}`);
      check(card.naturalHeight === Math.min(Math.ceil(h * 160 / widest), 120) &&
            Math.abs(card.shownHeight - card.naturalHeight) < 0.5,
            `${width} px: ${card.src} is ${card.naturalHeight} px high, shown ${card.shownHeight}`);
      check(card.labels.length === 6 && !card.overflow && card.labels.every((l) => l.lines === 1 && !l.clipped),
            `${width} px: ${card.src}: labels ${JSON.stringify(card.labels)}`);
    });
    check(new Set(pictures.map(([w]) => w)).size === 2, `${width} px: art of one width only`);
    check(!shown.overflow, `${width} px: the page is wider than the window`);
    await wide.close();
  }
} finally {
  await browser.close();
  rmSync(scratch, { recursive: true, force: true });
}
console.log(failures === 0 ? "index browser: passed" : `index browser: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
