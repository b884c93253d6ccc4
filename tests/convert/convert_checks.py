#!/usr/bin/env python3
"""Checks of varnook-convert's outputs, read back with tools nobody here wrote
(pyte, Python's html.parser) and compared with the model screen that
varnook_model_screen prints for the same input without the title line.

  convert_checks.py --converter BIN --model BIN --part PART

Parts:
  one-model   the utf8 screen canvas in pyte equals the model screen; the
              page and all canvases agree with it
  round-trip  ans (decoded from CP437) in pyte, its SAUCE record, and html
              parsed back give the model screen
  hostile     names and contents with markup, quotes, ESC, C1 bytes and
              broken UTF-8 come out inert in every text format
  batch       a folder of a few hundred files with bad ones; -j 1 and -j 8
              give the same bytes; SIGINT and SIGTERM leave no temporary file,
              in a batch or a run of one input
  files       the output folder and the process's surroundings: links, a
              FIFO and a device below -O are replaced, never written through
              nor followed; a folder that cannot be made is named; -o to a
              FIFO; closed standard error changes no output; a file-size
              limit fails one output and the batch goes on; standard output
              streams in the inputs' order for every -j
  signals     every signal that ends the converter, sent in the middle of a
              batch with a large output: the signal's own status, no
              temporary or half-written file, the progress line cleared
  pictures    png (decoded by Pillow) is every cell drawn with the font given
              by --font (made here) in the cell's colours; svg parses
  ans-screens .ans of canvases whose last row is full, on a screen exactly
              their height, in pyte and tmux (the model's screen, nothing
              scrolled) and in ansilove (the wrap's sequences change nothing)
  gallery     the gallery options on the command line: the replay's last
              frame is the viewer's screen with its title and its delays add
              up to the model time, a page cleared away shows in an earlier
              frame; blink as two frames; SAUCE geometry flags; thumbnails
              (and the thumbnailer's own command line); the index page's
              links; transparency
  collection  a collector's folders made here (nested menus, long bulletins,
              SAUCE records, odd and over-long names, a git checkout, art
              packs of the same names, a PNG, an ANSI file, LF line ends) as
              a gallery: a card for every input, every link a file, nothing
              hidden walked, the warnings once each, thumbnails at one scale
              (checked against Pillow's box reduction), -u and the options
  bounds      each bound on the command line: an input whose outputs pass
              --max-output, a replay over --max-frames, a picture too large
              to draw: a message naming it, exit 1, the other inputs
              converted; options that would make a picture larger than a
              side may be: exit 2, nothing written; the replay streamed to
              a pipe is the file's bytes
"""
import argparse
import html.parser
import os
import random
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "conformance"))

import pyte  # noqa: E402

from cases import CASES, SIZES  # noqa: E402
from cells import DEFAULT, PC_RGB, Cell, compare, glyph_of, report  # noqa: E402
from model import model_screen  # noqa: E402
from pyte_terminal import PcScreen, read_to_end  # noqa: E402
from tmux_pane import TmuxPane  # noqa: E402

EXAMPLES = os.path.join(HERE, "..", "..", "examples")
HEX = "0123456789ABCDEF"


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, condition, what):
        if not condition:
            self.count += 1
            print("FAILED:", what)
        return condition


def convert(converter, arguments, stdin=None, expect=0):
    done = subprocess.run([converter] + arguments, input=stdin, capture_output=True, timeout=120)
    if expect is not None and done.returncode != expect:
        raise RuntimeError("%s %s: exit %d, %s" % (converter, " ".join(arguments), done.returncode,
                                                    done.stderr.decode(errors="replace")))
    return done


# The pieces random_input picks from.
COLOUR_CODES = [b"@%c%c@" % (high, low) for high in HEX.encode() for low in HEX.encode()]
CLEAR_CODES = [b"@%cLS@" % digit for digit in HEX.encode()]
CONTROL_BYTES = [b"\r\n", b"\n", b"\r", b"\b", b"\x07"]
ANY_BYTE = [bytes([b]) for b in range(256) if b != 26]
TEXT_BYTES = b"abcdefghij \xb0\xb1\xdb\xc4\xcd"


def random_input(seed, size):
    """A random @-code file: text, colour and clear codes, control bytes, any byte."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        pick = rng.random()
        if pick < 0.25:
            out += rng.choice(COLOUR_CODES)
        elif pick < 0.28:
            out += rng.choice(CLEAR_CODES)
        elif pick < 0.40:
            out += rng.choice(CONTROL_BYTES)
        elif pick < 0.45:
            out += rng.choice(ANY_BYTE)
        else:
            out += bytes(rng.choices(TEXT_BYTES, k=rng.randint(1, 30)))
    return bytes(out)


def inputs(folder):
    """(name, path) of the conformance cases at their first size, the demo
    files and random files."""
    found = []
    for name, make in CASES.items():
        if make is None:
            continue
        path = os.path.join(folder, name + ".txt")
        with open(path, "wb") as f:
            f.write(make(80, 25))
        found.append((name, path))
    for name in sorted(os.listdir(EXAMPLES)):
        found.append((name, os.path.join(EXAMPLES, name)))
    # SAUCE records: the model must show what the viewer shows, which stops
    # at the byte 26 in front of a record only between codes.
    for name, data in (("sauce-after-text", b"@1E@menu\r\n"), ("sauce-after-a-code", b"text@1E@"),
                       ("sauce-in-a-code", b"menu @1"), ("sauce-after-at", b"mail@")):
        path = os.path.join(folder, name + ".txt")
        with open(path, "wb") as f:
            f.write(with_sauce(data, 1))
        found.append((name, path))
    path = os.path.join(folder, "sauce-without-26.txt")
    with open(path, "wb") as f:
        f.write(b"text" + with_sauce(b"", 0)[1:])
    found.append(("sauce-without-26", path))
    for seed, size in ((1, 300), (2, 3000), (3, 12000)):
        path = os.path.join(folder, "random-%d.txt" % seed)
        with open(path, "wb") as f:
            f.write(random_input(seed, size))
        found.append(("random-%d" % seed, path))
    return found


def pyte_cells(text, columns, rows, new_line_mode):
    screen = PcScreen(columns, rows)
    if new_line_mode:
        screen.set_mode(pyte.modes.LNM)
    pyte.Stream(screen).feed(text)
    return screen.cells()


def as_reader_defaults(cells):
    """Cells never written, in a reader's reset colours (light grey on black)."""
    return [[Cell(c.glyph, 7 if c.fg == DEFAULT else c.fg, 0 if c.bg == DEFAULT else c.bg, c.blink, c.bold)
             for c in row] for row in cells]


def text_rows(output):
    return output.decode("utf-8").count("\n")


def part_one_model(arguments, failures, folder):
    for name, path in inputs(folder):
        for columns, rows in SIZES:
            what = "%s at %dx%d" % (name, columns, rows)
            model = model_screen(arguments.model_no_title, columns, rows, path)
            common = ["--columns", str(columns), "--rows", str(rows), "-t", "utf8", path]
            screen = convert(arguments.converter, ["--canvas", "screen"] + common).stdout
            # Blanks in the start-up colours at a row's end are left out: the
            # terminal shows them in its reset colours, as the check's reader.
            got = as_reader_defaults(pyte_cells(screen.decode("utf-8"), columns, rows + 1, True))
            differences = compare(got[:rows], model.cells)
            failures.check(not differences, "utf8 screen of %s: %s" % (what, report(differences, "utf8", "model")))
            failures.check(all(c.glyph == " " for c in got[rows]), "utf8 screen of %s: a row below the screen" % what)
            # With 16 colours, each PC colour is the terminal colour of its name.
            named = convert(arguments.converter, ["--canvas", "screen", "--colors", "16"] + common).stdout
            differences = compare(as_reader_defaults(pyte_cells(named.decode("utf-8"), columns, rows + 1, True))[:rows],
                                  model.cells)
            failures.check(not differences, "utf8 --colors 16 of %s: %s" % (what, report(differences, "utf8", "model")))

            page = convert(arguments.converter, ["--canvas", "page"] + common).stdout
            page_rows = text_rows(page)
            page_cells = as_reader_defaults(pyte_cells(page.decode("utf-8"), columns, page_rows + 1, True))[:page_rows]
            # The screen's rows are the page's last ones; below them the screen
            # is blank, the cursor's row too.
            shown = page_rows - max(0, page_rows - rows)
            offset = page_rows - shown
            while offset < page_rows and compare(page_cells[offset:], model.cells[:page_rows - offset]):
                offset += 1
            kept = page_rows - offset
            blank_below = all(c.glyph == " " and c.bg == 0 and not c.blink for row in model.cells[kept:] for c in row)
            failures.check((kept > 0 or page_rows == 0) and blank_below,
                           "page of %s does not end with the screen (%d of %d rows)" % (what, kept, page_rows))
            every = convert(arguments.converter, ["--canvas", "all"] + common).stdout
            failures.check(every.endswith(page), "all of %s does not end with its page" % what)


SAUCE = struct.Struct("<5s2s35s20s20s8sIBBHHHHBB22s")


def split_sauce(data):
    """The data before the byte 26 and the record's fields."""
    record = SAUCE.unpack(data[-128:])
    return data[:-129], data[-129], record


# The bytes an ANSI reader or a telnet connection acts on or stops at, and
# the glyph written for each.
ANS_NEAREST = {0: 0x20, 7: 0xF9, 8: 0xDB, 9: ord("o"), 10: 0xDB, 11: 0xE5, 12: ord("+"), 13: 0xEB, 14: 0xEB,
               15: ord("*"), 26: 16, 27: 17, 127: 0x1E, 255: 0x20}
ANS_GLYPHS = {glyph_of(byte): glyph_of(nearest) for byte, nearest in ANS_NEAREST.items()}


def as_ans_writes(cells):
    return [[c._replace(glyph=ANS_GLYPHS.get(c.glyph, c.glyph)) for c in row] for row in cells]


def decoded_ans(data):
    """CP437 bytes as text for a terminal: the glyphs, with ESC, CR and LF as controls."""
    return "".join(chr(b) if b in (0x1B, 0x0D, 0x0A) else glyph_of(b) for b in data)


class PreCells(html.parser.HTMLParser):
    """The cells of the page's <pre>: each character with its span's classes."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows = [[]]
        self.classes = None
        self.in_pre = False
        self.tags = []
        self.style = ""
        self.in_style = False
        self.title = ""
        self.in_title = False
        self.attributes = []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.attributes += attrs
        if tag == "pre":
            self.in_pre = True
        elif tag == "span":
            self.classes = dict(attrs).get("class", "").split()
        elif tag == "style":
            self.in_style = True
        elif tag == "title":
            self.in_title = True

    def handle_endtag(self, tag):
        if tag == "pre":
            self.in_pre = False
        elif tag == "span":
            self.classes = None
        elif tag == "style":
            self.in_style = False
        elif tag == "title":
            self.in_title = False

    def handle_data(self, data):
        if self.in_style:
            self.style += data
        if self.in_title:
            self.title += data
        if not self.in_pre:
            return
        for character in data:
            if character == "\n":
                self.rows.append([])
                continue
            fg = bg = None
            blink = False
            for name in self.classes or []:
                if re.fullmatch("f[0-9a-f]", name):
                    fg = int(name[1], 16)
                elif re.fullmatch("b[0-9a-f]", name):
                    bg = int(name[1], 16)
                elif name == "k":
                    blink = True
            self.rows[-1].append(Cell(character, fg, bg, blink, False))


def page_of(data):
    parser = PreCells()
    parser.feed(data.decode("utf-8"))
    parser.close()
    if parser.rows and not parser.rows[-1]:
        parser.rows.pop()
    return parser


class PageNav(html.parser.HTMLParser):
    """A split page's links to the other pages: the nav's label, and each
    link's text, href and rel."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.labels = []
        self.links = []
        self.in_nav = False
        self.link = None

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        if tag == "nav":
            self.in_nav = True
            self.labels.append(attributes.get("aria-label"))
        elif tag == "a" and self.in_nav:
            self.link = {"text": "", "href": attributes.get("href"), "rel": attributes.get("rel")}

    def handle_endtag(self, tag):
        if tag == "nav":
            self.in_nav = False
        elif tag == "a" and self.link is not None:
            self.links.append(self.link)
            self.link = None

    def handle_data(self, data):
        if self.link is not None:
            self.link["text"] += data


def check_page_chain(failures, out, pages):
    """Every link of the split pages `pages` (paths below `out`, in order)
    names one of them, in their folder; next runs from the first to the last
    and prev back, First and Last name the ends, and an end has no link past
    itself."""
    from urllib.parse import unquote, urlsplit
    navs = {}
    for page in pages:
        parsed = PageNav()
        with open(os.path.join(out, page), encoding="utf-8") as f:
            parsed.feed(f.read())
        failures.check(parsed.labels == ["Pages"], "%s: the nav's labels %r" % (page, parsed.labels))
        links = {}
        for link in parsed.links:
            parts = urlsplit(link["href"])
            target = os.path.normpath(os.path.join(os.path.dirname(page), unquote(parts.path)))
            failures.check(not parts.scheme and not parts.netloc and not parts.query and not parts.fragment and
                           target in pages, "%s: %r names no page written (%s)" % (page, link["href"], target))
            links[link["text"]] = (target, link["rel"])
        navs[page] = links
    first, last = pages[0], pages[-1]
    at, seen = first, [first]
    while "Next" in navs[at] and len(seen) <= len(pages):
        target, rel = navs[at]["Next"]
        failures.check(rel == "next", "%s: Next's rel %r" % (at, rel))
        failures.check(navs.get(target, {}).get("Previous") == (at, "prev"), "%s does not lead back to %s" % (target, at))
        at = target
        seen.append(at)
    failures.check(seen == pages, "the pages' chain: %r" % seen)
    for page in pages:
        links = navs[page]
        failures.check(("First" in links) == (page != first) and ("Previous" in links) == (page != first) and
                       ("Next" in links) == (page != last) and ("Last" in links) == (page != last),
                       "%s: the links %r" % (page, sorted(links)))
        failures.check(links.get("First", (first,))[0] == first and links.get("Last", (last,))[0] == last,
                       "%s: First and Last: %r" % (page, links))


def part_round_trip(arguments, failures, folder):
    for name, path in inputs(folder):
        for columns, rows in SIZES:
            what = "%s at %dx%d" % (name, columns, rows)
            model = model_screen(arguments.model_no_title, columns, rows, path)
            common = ["--canvas", "screen", "--columns", str(columns), "--rows", str(rows), path]

            ans = convert(arguments.converter, ["-t", "ans"] + common).stdout
            data, eof, record = split_sauce(ans)
            failures.check(eof == 26 and record[0] == b"SAUCE" and record[1] == b"00", "%s: no SAUCE record" % what)
            failures.check(record[7:11] == (1, 1, columns, rows), "%s: SAUCE types and size %r" % (what, record[7:11]))
            failures.check(record[15].rstrip(b"\0") == b"IBM VGA", "%s: SAUCE font %r" % (what, record[15]))
            # Only a record the viewer stops in front of is the input's own.
            own = name in ("sauce-after-text", "sauce-after-a-code")
            failures.check(record[5] == (b"20261224" if own else b" " * 8), "%s: the date %r" % (what, record[5]))
            got = as_reader_defaults(pyte_cells(decoded_ans(data), columns, rows + 1, False))
            differences = compare(got[:rows], as_ans_writes(model.cells), eight_colours=True)
            failures.check(not differences, "ans of %s: %s" % (what, report(differences, "ans", "model")))

            page = page_of(convert(arguments.converter, ["-t", "html"] + common).stdout)
            differences = compare(page.rows, model.cells)
            failures.check(not differences, "html of %s: %s" % (what, report(differences, "html", "model")))
            colours = dict(re.findall(r"\.f([0-9a-f])\{color:#([0-9a-f]{6})\}", page.style))
            failures.check(colours == {"%x" % n: "%02x%02x%02x" % rgb for n, rgb in enumerate(PC_RGB)},
                           "html of %s: the palette %r" % (what, colours))

    # The input's own record: its width, fields and date are taken; its
    # non-blink flag gives bright backgrounds.
    record = SAUCE.pack(b"SAUCE", b"00", b"Menu \x8e".ljust(35), b"Someone".ljust(20), b"Group".ljust(20),
                        b"20240131", 0, 1, 1, 40, 3, 0, 0, 0, 1, b"IBM VGA".ljust(22, b"\0"))
    path = os.path.join(folder, "with-record.txt")
    with open(path, "wb") as f:
        f.write(b"@9E@bright back\r\n\x1a" + record)
    ans = convert(arguments.converter, ["-t", "ans", path]).stdout
    _, _, fields = split_sauce(ans)
    failures.check(fields[2].rstrip() == b"Menu \x8e" and fields[3].rstrip() == b"Someone" and
                   fields[4].rstrip() == b"Group" and fields[5] == b"20240131", "the input's record %r" % (fields,))
    failures.check(fields[9] == 40 and fields[14] & 1 == 1, "width and non-blink from the input's record %r" % (fields,))
    page = page_of(convert(arguments.converter, ["-t", "html", path]).stdout)
    failures.check(len(page.rows[0]) == 40 and page.rows[0][0] == Cell("b", 14, 9, False, False),
                   "html of a non-blink input: %r" % (page.rows[0][:1],))
    failures.check(page.title == "Menu Ä", "html title from the record: %r" % page.title)
    # A large file (read in blocks, its record from its tail) and a pipe.
    large = os.path.join(folder, "large-with-record.txt")
    with open(large, "wb") as f:
        f.write(b"@1F@" + b"y" * (3 << 20) + b"\r\n\x1a" + record)
    for source, stdin in ((large, None), ("-", open(large, "rb").read())):
        page = page_of(convert(arguments.converter, ["-t", "html", "--max-rows", "5", source], stdin=stdin).stdout)
        failures.check(len(page.rows) == 5 and all(len(row) == 40 for row in page.rows) and
                       page.rows[0][0] == Cell("y", 15, 1, False, False),
                       "large input from %s: %d rows of %r" % (source, len(page.rows), [len(r) for r in page.rows[:2]]))
    ans = convert(arguments.converter, ["-t", "ans", "--title", "Ä title", "--author", "me", path]).stdout
    _, _, fields = split_sauce(ans)
    failures.check(fields[2].rstrip() == b"\x8e title" and fields[3].rstrip() == b"me", "options' fields %r" % (fields,))

    # The record's geometry as another reader takes it: ansilove draws our
    # .ans of a 132-column input with iCE, 9-pixel letters and the legacy
    # aspect as it draws the input.
    ansilove = shutil.which("ansilove")
    failures.check(ansilove is not None, "ansilove is not installed (scripts/dev deps)")
    if ansilove:
        from PIL import Image
        wide = os.path.join(folder, "wide.txt")
        record = SAUCE.pack(b"SAUCE", b"00", b"Wide".ljust(35), b"".ljust(20), b"".ljust(20), b"20240131", 0, 1, 1,
                            132, 2, 0, 0, 0, 0x0D, b"IBM VGA".ljust(22, b"\0"))
        with open(wide, "wb") as f:
            f.write(b"@1E@wide art\r\n@9F@bright back\x1a" + record)
        drawn = {}
        for name, path in (("input", wide), ("ans", os.path.join(folder, "wide.ans"))):
            if name == "ans":
                convert(arguments.converter, ["-t", "ans", "-o", path, wide])
            subprocess.run([ansilove, "-S", "-o", path + ".png", path], capture_output=True, timeout=60, check=True)
            drawn[name] = Image.open(path + ".png").size
        failures.check(drawn["ans"] == drawn["input"] and drawn["ans"][0] == 132 * 9,
                       "ansilove draws the .ans %r, the input %r" % (drawn["ans"], drawn["input"]))


HOSTILE_CONTENT = (b"<script>alert('x')</script>\"&'\r\n\x1b[2J\x1b]0;title\x07\x9b31m\x85\x90\x9d"
                   b"\xc3\x28\xff\xfe\xed\xa0\x80@1E@</pre><!--\r\n\x00\x07\x08\x09\x0a\x0c\x0d\x1b\r\n")
HOSTILE_NAME = b"<script>alert(1)<_script>\"'\x1b[31m\x9b\xff\xe2\x80\xae\xe2\x80\x8b.txt"


def part_hostile(arguments, failures, folder):
    name = os.path.join(folder.encode(), HOSTILE_NAME)
    with open(name, "wb") as f:
        f.write(HOSTILE_CONTENT * 3)
    out = os.path.join(folder, "out")
    done = subprocess.run([arguments.converter, "-t", "utf8,ans,html", "-O", out, name], capture_output=True,
                          timeout=60)
    failures.check(done.returncode == 0, "hostile input: exit %d" % done.returncode)
    base = os.path.join(out.encode(), HOSTILE_NAME)

    with open(base + b".utf8", "rb") as f:
        utf8 = f.read()
    try:
        text = utf8.decode("utf-8")
        failures.check(not re.search("[\x80-\x9f]", text), "utf8: a C1 control")
        stripped = re.sub("\x1b\\[[0-9;]*m", "", text)
        failures.check(not re.search("[\x00-\x09\x0b-\x1f\x7f]", stripped), "utf8: a control byte besides SGR and LF")
    except UnicodeDecodeError as error:
        failures.check(False, "utf8: not UTF-8 (%s)" % error)

    with open(base + b".ans", "rb") as f:
        data = f.read()[:-129]
    stripped = re.sub(rb"\x1b\[([0-9;]*m|\?7[lh])", b"", data).replace(b"\r\n", b"")
    failures.check(not re.search(rb"[\x00\x07-\x0f\x1a\x1b\x7f\xff]", stripped),
                   "ans: a byte an ANSI reader acts on: %r" % sorted(set(re.findall(rb"[\x00\x07-\x0f\x1a\x1b\x7f\xff]",
                                                                                     stripped))))

    with open(base + b".html", "rb") as f:
        page_bytes = f.read()
    page = page_of(page_bytes)
    failures.check(set(page.tags) <= {"html", "head", "meta", "title", "style", "body", "pre", "span", "details",
                                      "summary", "div"},
                   "html: unexpected elements %r" % sorted(set(page.tags)))
    failures.check(not any(key.startswith("on") or "javascript" in (value or "") for key, value in page.attributes),
                   "html: an event handler or script URL")
    failures.check(b"<script" not in page_bytes.lower(), "html: a script element")
    failures.check(not re.search("[\x00-\x1f\x7f-\x9f\u200b-\u200f\u202a-\u202e\u2066-\u2069\ufeff]", page.title),
                   "html title: a control or format character %r" % page.title)
    text = "".join(c.glyph for row in page.rows for c in row)
    failures.check("<script>alert('x')</script>\"&'" in text, "html: the text does not read back as written")

    missing = name + b".missing"
    done = subprocess.run([arguments.converter, missing], capture_output=True, timeout=60)
    failures.check(done.returncode == 1, "a missing hostile name: exit %d" % done.returncode)
    failures.check(not re.search(rb"[\x00-\x09\x0b-\x1f\x7f-\xff]", done.stderr),
                   "the message shows the name raw: %r" % done.stderr)


def make_batch(folder, count):
    """count files of 2-20 KB in nested folders; their relative names."""
    names = []
    for n in range(count):
        relative = os.path.join("part%d" % (n % 7), "sub%d" % (n % 3), "file%03d.txt" % n)
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(random_input(1000 + n, 2000 + (n * 997) % 18000))
        names.append(relative)
    return names


def tree(folder):
    """The outputs below a folder, but for the options the run keeps for -u."""
    found = {}
    for top, _, files in os.walk(folder):
        for name in files:
            if top == folder and name == ".varnook-options":
                continue
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def part_batch(arguments, failures, folder):
    source = os.path.join(folder, "in")
    names = make_batch(source, 300)
    big = os.path.join(source, "part0", "big.txt")
    with open(big, "wb") as f:
        f.write(b"x" * 40000)
    listing = [os.path.join(source, n) for n in names[:40]]
    bad = [os.path.join(source, "missing-%d.txt" % n) for n in range(3)] + [os.path.join(source, "part1"), big]
    listing += bad
    list_path = os.path.join(folder, "list")
    with open(list_path, "wb") as f:
        f.write(b"\0".join(p.encode() for p in listing) + b"\0")

    outputs = {}
    for jobs in (1, 8):
        out = os.path.join(folder, "out-j%d" % jobs)
        done = subprocess.run([arguments.converter, "-j", str(jobs), "--max-bytes", "30K", "-t", "utf8,ans,html",
                               "-r", "-O", out, source], capture_output=True, timeout=300)
        failures.check(done.returncode == 1, "batch -j %d: exit %d" % (jobs, done.returncode))
        failures.check(b"big.txt: larger than --max-bytes" in done.stderr, "batch -j %d: the big file is not named" % jobs)
        outputs[jobs] = tree(out)
        failures.check(len(outputs[jobs]) == 3 * 300, "batch -j %d: %d outputs" % (jobs, len(outputs[jobs])))
    failures.check(outputs[1] == outputs[8], "-j 1 and -j 8 give other bytes")

    out = os.path.join(folder, "out-list")
    done = subprocess.run([arguments.converter, "-q", "--max-bytes", "30K", "-t", "html", "--files-from", list_path,
                           "-0", "-O", out], capture_output=True, timeout=300)
    failures.check(done.returncode == 1, "files-from: exit %d" % done.returncode)
    for path in bad:
        failures.check(path.encode() + b": " in done.stderr, "files-from: %s is not named" % path)
    failures.check(len(tree(out)) == 40, "files-from: %d outputs of 40" % len(tree(out)))

    # A file taller than the cap: cut, with one line that says so.
    tall = os.path.join(folder, "tall.txt")
    with open(tall, "wb") as f:
        f.write(b"line\r\n" * 500)
    done = convert(arguments.converter, ["--max-rows", "100", "-t", "utf8", tall])
    failures.check(text_rows(done.stdout) == 100 and done.stderr.count(b"\n") == 1 and b"--max-rows" in done.stderr,
                   "--max-rows: %d rows, %r" % (text_rows(done.stdout), done.stderr))
    done = convert(arguments.converter, ["-q", "--max-rows", "100", tall])
    failures.check(done.stderr == b"", "-q leaves the warning out: %r" % done.stderr)
    done = convert(arguments.converter, ["--help"])
    failures.check(b"--files-from" in done.stdout and done.stderr == b"", "--help")

    # A device named by -o is written to, not replaced.
    convert(arguments.converter, ["-o", os.devnull, "-t", "html", tall])
    failures.check(not os.path.isfile(os.devnull), "-o %s replaced the device" % os.devnull)

    # One output a page, numbered.
    pages = os.path.join(folder, "pages.txt")
    with open(pages, "wb") as f:
        f.write(b"one@0LS@two\r\n@0LS@three")
    one_page = os.path.join(folder, "one.txt")
    with open(one_page, "wb") as f:
        f.write(b"alone")
    out = os.path.join(folder, "out-pages")
    convert(arguments.converter, ["--split-pages", "-t", "html", "-O", out, pages, one_page])
    written = sorted(tree(out))
    failures.check(written == ["one.txt.p001.html"] + ["pages.txt.p%03d.html" % n for n in (1, 2, 3)],
                   "--split-pages wrote %r" % written)
    # Each page of several is titled with its place; a page alone keeps the input's title.
    titles = {}
    for name in written:
        with open(os.path.join(out, name), "rb") as f:
            parsed = page_of(f.read())
        titles[name] = parsed.title
        if name == "pages.txt.p003.html":
            failures.check("".join(c.glyph for c in parsed.rows[0]).rstrip() == "three",
                           "the last page: %r" % parsed.rows[:1])
    failures.check(titles == dict([("one.txt.p001.html", "one.txt")] +
                                  [("pages.txt.p%03d.html" % n, "pages.txt (Page %d of 3)" % n) for n in (1, 2, 3)]),
                   "the pages' titles %r" % titles)
    check_page_chain(failures, out, written[1:])
    # -u looks at every page: a page gone converts its input again (and that
    # one alone), and a run with nothing changed writes nothing.
    def times():
        return {name: os.stat(os.path.join(out, name)).st_mtime_ns for name in tree(out)}
    before = times()
    os.remove(os.path.join(out, "pages.txt.p002.html"))
    for round in ("a page gone", "nothing changed"):
        convert(arguments.converter, ["-u", "--split-pages", "-t", "html", "-O", out, pages, one_page])
        after = times()
        rewritten = sorted(name for name in after if after[name] != before.get(name))
        failures.check(rewritten == (written[1:] if round == "a page gone" else []),
                       "-u with %s wrote %r" % (round, rewritten))
        before = after
    # Pages in a folder below -O, named with bytes a URL escapes and long
    # enough to be shortened by the digest: linked by the names written.
    paged = os.path.join(folder, "paged", "sub")
    os.makedirs(paged)
    named = ["a b#%&?'\"<x>;.txt", "\u00e9" * 60 + "x" * 110 + ".txt"]
    for name in named:
        with open(os.path.join(paged, name), "wb") as f:
            f.write(b"@0LS@".join(b"page %d" % n for n in range(1, 6)))
    out = os.path.join(folder, "out-paged")
    convert(arguments.converter, ["--split-pages", "-t", "html", "-r", "-O", out, os.path.dirname(paged)])
    written = sorted(tree(out))
    failures.check(len(written) == 10 and all(w.startswith("sub/") for w in written), "paged: %r" % written)
    failures.check(any("~" in w for w in written), "paged: no name was shortened: %r" % written)
    for stem in sorted({w.rsplit(".p", 1)[0] for w in written}):
        check_page_chain(failures, out, [w for w in written if w.rsplit(".p", 1)[0] == stem])

    # Progress on a terminal: a counter with the name, cleared at the end; none with -q.
    for quiet in ([], ["-q"]):
        master, slave = os.openpty()
        done = subprocess.run([arguments.converter] + quiet + ["-t", "utf8", "-O", os.path.join(folder, "out-tty")] +
                              [os.path.join(source, n) for n in names[:3]], stderr=slave, stdout=subprocess.DEVNULL,
                              timeout=60)
        os.close(slave)
        shown = read_to_end(master)
        os.close(master)
        if quiet:
            failures.check(shown == b"", "-q on a terminal: %r" % shown[:80])
        else:
            failures.check(b"[3/3] " + os.path.join(source, names[2]).encode() in shown and
                           shown.endswith(b"\r\x1b[K"), "progress on a terminal: %r" % shown[-120:])

    # -u converts only what changed since its outputs were written.
    out = os.path.join(folder, "out-j1")
    before = {name: os.stat(os.path.join(out, name)).st_mtime_ns for name in outputs[1]}
    changed = os.path.join(source, names[5])
    future = time.time() + 100
    os.utime(changed, (future, future))
    done = subprocess.run([arguments.converter, "-u", "--max-bytes", "30K", "-t", "utf8,ans,html", "-r", "-O", out,
                           source], capture_output=True, timeout=300)
    after = {name: os.stat(os.path.join(out, name)).st_mtime_ns for name in outputs[1]}
    rewritten = sorted(name for name in before if before[name] != after[name])
    failures.check(rewritten == sorted(names[5] + "." + e for e in ("ans", "html", "utf8")), "-u rewrote %r" % rewritten[:4])
    # Other options make other outputs: -u converts everything again.
    subprocess.run([arguments.converter, "-u", "--ice", "--max-bytes", "30K", "-t", "utf8,ans,html", "-r", "-O", out,
                    source], capture_output=True, timeout=300)
    again = {name: os.stat(os.path.join(out, name)).st_mtime_ns for name in outputs[1]}
    failures.check(all(again[name] != after[name] for name in after), "-u with --ice kept outputs of the run before")

    # Two inputs that would write one output: a usage error before anything is written.
    twin = os.path.join(folder, "twin")
    os.makedirs(twin)
    with open(os.path.join(twin, os.path.basename(names[0])), "wb") as f:
        f.write(b"twin")
    out = os.path.join(folder, "out-twins")
    done = subprocess.run([arguments.converter, "-O", out, os.path.join(source, names[1]), os.path.join(source, names[0]),
                           os.path.join(twin, os.path.basename(names[0]))], capture_output=True, timeout=60)
    failures.check(done.returncode == 2 and b"would both write" in done.stderr, "twins: exit %d" % done.returncode)
    failures.check(not os.path.exists(out), "twins: something was written")

    # A run cut off by a signal: every output there is whole, no temporary file.
    reference = outputs[1]
    for number in (signal.SIGINT, signal.SIGTERM):
        out = os.path.join(folder, "out-%d" % number)
        process = subprocess.Popen([arguments.converter, "-j", "4", "--max-bytes", "30K", "-t", "utf8,ans,html",
                                    "-r", "-O", out, source], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 60
        while time.time() < deadline and (not os.path.isdir(out) or sum(len(f) for _, _, f in os.walk(out)) < 60):
            time.sleep(0.002)
        process.send_signal(number)
        code = process.wait(timeout=60)
        failures.check(code == -number, "signal %d: ended with %d" % (number, code))
        left = tree(out)
        temporary = [name for name in left if os.path.basename(name).startswith(".")]
        failures.check(not temporary, "signal %d: temporary files left: %r" % (number, temporary[:3]))
        broken = [name for name, data in left.items() if name in reference and reference[name] != data]
        failures.check(not broken, "signal %d: outputs not whole: %r" % (number, broken[:3]))
        failures.check(0 < len(left) < len(reference), "signal %d: %d outputs, not cut off" % (number, len(left)))

    # One input is converted on the thread that takes the signals: a signal at
    # any moment of its run ends it as the signal, with no temporary file.
    one_input = os.path.join(folder, "big.txt")
    with open(one_input, "wb") as f:
        f.write(b"".join(b"@%X%X@row %d of the big one\r\n" % (n % 8, 15 - n % 8, n) for n in range(400000)))
    alone = os.path.join(folder, "alone")
    os.makedirs(alone)
    for trial, number in enumerate([signal.SIGINT, signal.SIGTERM] * 4):
        target = os.path.join(alone, "big.html")
        process = subprocess.Popen([arguments.converter, "-t", "html", "-o", target, one_input],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.01 + 0.04 * trial)
        process.send_signal(number)
        try:
            code = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            code = "no end"
        left = os.listdir(alone)
        failures.check(code == -number or (code == 0 and left == ["big.html"]),
                       "one input, signal %d after %d ms: ended with %s" % (number, 10 + 40 * trial, code))
        failures.check(not [name for name in left if name.startswith(".")],
                       "one input, signal %d: left %r" % (number, left))
        if os.path.exists(target):
            os.remove(target)


def shell_run(command, prefix, timeout=120):
    """Runs `command` through sh after the shell commands in `prefix`
    (a redirection or a limit applied to the converter alone)."""
    return subprocess.run(["sh", "-c", prefix + ' exec "$@"', "sh"] + command, capture_output=True, timeout=timeout)


def temporary_names(found):
    return [name for name in found if os.path.basename(name).startswith(".")]


def part_files(arguments, failures, folder):
    converter = arguments.converter
    source = os.path.join(folder, "in")
    names = make_batch(source, 40)

    # Links, a FIFO and a device in the output tree: replaced or refused,
    # nothing written outside it, nothing waits for a reader.
    out = os.path.join(folder, "out-links")
    outside = os.path.join(folder, "outside")
    os.makedirs(outside)
    with open(os.path.join(outside, "victim"), "wb") as f:
        f.write(b"keep")
    os.makedirs(out)
    os.symlink(outside, os.path.join(out, "part1"))
    planted = {}
    part0 = sorted(n for n in names if n.startswith("part0/"))
    for name in part0:
        os.makedirs(os.path.dirname(os.path.join(out, name)), exist_ok=True)
    os.symlink(os.path.join(outside, "victim"), os.path.join(out, part0[0] + ".html"))
    planted[part0[0] + ".html"] = "a link to a file"
    os.mkfifo(os.path.join(out, part0[1] + ".html"))
    planted[part0[1] + ".html"] = "a FIFO"
    try:
        os.mknod(os.path.join(out, part0[2] + ".html"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        planted[part0[2] + ".html"] = "a device"
    except PermissionError:
        pass  # not root: no device to plant
    done = convert(converter, ["-q", "-t", "html", "-r", "-O", out, source], expect=None)
    behind_link = [n for n in names if n.startswith("part1/")]
    failures.check(done.returncode == 1, "links below -O: exit %d" % done.returncode)
    failures.check(done.stderr.count(b"is a symbolic link") == len(behind_link),
                   "links below -O: the link is not named for each of its %d outputs: %r" % (len(behind_link), done.stderr[:200]))
    failures.check(sorted(os.listdir(outside)) == ["victim"], "written through a link: %r" % os.listdir(outside))
    with open(os.path.join(outside, "victim"), "rb") as f:
        failures.check(f.read() == b"keep", "the file behind a link was written")
    for name, what in planted.items():
        path = os.path.join(out, name)
        failures.check(stat.S_ISREG(os.lstat(path).st_mode), "%s below -O was not replaced by the output" % what)
    written = tree(out)
    expected = sorted(n + ".html" for n in names if not n.startswith("part1/"))
    failures.check(sorted(written) == expected, "links below -O: %d outputs of %d, %r" % (
        len(written), len(expected), temporary_names(written)[:3]))

    # A folder turned into a link after the run made it, with too few
    # descriptors to keep it open (opened again for each output): refused
    # for the same reason. The first input, a FIFO, holds the run until the
    # link is in place.
    held = os.path.join(folder, "held")
    os.mkfifo(held)
    out = os.path.join(folder, "out-swapped")
    ceiling = 4 * 256 + 64  # the writers' and the inputs' share: no folder is kept
    keep_few = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (ceiling, ceiling))
    run = subprocess.Popen([converter, "-q", "-j", "1", "-t", "utf8", "-r", "-O", out, held,
                            os.path.join(source, "part0"), os.path.join(source, "part1")],
                           stderr=subprocess.PIPE, preexec_fn=keep_few)
    made = os.path.join(out, "part1")
    for _ in range(600):
        if os.path.isdir(made) or run.poll() is not None:
            break
        time.sleep(0.05)
    os.rename(made, made + "-before")
    os.symlink(outside, made)
    with open(held, "wb") as f:
        f.write(b"held\r\n")
    stderr = run.communicate(timeout=120)[1]
    failures.check(run.returncode == 1 and stderr.count(made.encode() + b" is a symbolic link") == len(behind_link),
                   "a folder swapped for a link: exit %d, %r" % (run.returncode, stderr[:300]))
    failures.check(sorted(os.listdir(outside)) == ["victim"] and not tree(made + "-before"),
                   "written through a swapped link: %r" % os.listdir(outside))

    # A folder that cannot be made is named, the other outputs written; a
    # tree deeper than a path can name is made folder by folder.
    out = os.path.join(folder, "out-blocked")
    os.makedirs(out)
    with open(os.path.join(out, "part2"), "wb") as f:
        f.write(b"a file where a folder goes")
    done = convert(converter, ["-q", "-t", "utf8", "-r", "-O", out, source], expect=1)
    failures.check(os.path.join(out, "part2").encode() + b" is not a folder" in done.stderr and
                   b"No such file" not in done.stderr, "a folder that cannot be made: %r" % done.stderr[:200])
    failures.check(len(tree(out)) == 1 + sum(not n.startswith("part2/") for n in names), "a folder in the way: %d outputs" % len(tree(out)))
    deep = os.path.join(folder, "deep")
    part = "d" * 200
    relative = "/".join([part] * 12)
    os.makedirs(os.path.join(deep, relative))
    with open(os.path.join(deep, relative, "x.txt"), "wb") as f:
        f.write(b"deep\r\n")
    long_out = os.path.join(folder, "/".join([part] * 12))
    done = subprocess.run([converter, "-q", "-t", "utf8", "-r", "-O", long_out, "."], cwd=deep, capture_output=True, timeout=60)
    failures.check(done.returncode == 0, "an output path longer than PATH_MAX: exit %d, %r" % (done.returncode, done.stderr[:200]))

    # -o naming a FIFO writes to it.
    fifo = os.path.join(folder, "pipe")
    os.mkfifo(fifo)
    reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
    convert(converter, ["-t", "html", "-o", fifo, os.path.join(source, names[0])])
    through = reader.communicate(timeout=60)[0]
    direct = convert(converter, ["-t", "html", os.path.join(source, names[0])]).stdout
    failures.check(through == direct and through, "-o FIFO: %d bytes, %d on standard output" % (len(through), len(direct)))

    # -o naming standard output through a link (as /dev/stdout is one) when
    # standard output is a file: written through the descriptor, appended
    # after `>>`; the link stays. (A link of the check's own, never /dev's.)
    link = os.path.join(folder, "stdout-link")
    os.symlink("/proc/self/fd/1", link)
    for name in (link, "/proc/self/fd/1"):
        target = os.path.join(folder, "redirected.html")
        with open(target, "wb") as f:
            f.write(b"head\n")
        for redirection in (">>", ">"):
            done = shell_run([converter, "-t", "html", "-o", name, os.path.join(source, names[0])],
                             "%s '%s'" % (redirection, target))
            with open(target, "rb") as f:
                written = f.read()
            expected = (b"head\n" if redirection == ">>" else b"") + direct
            failures.check(done.returncode == 0 and written == expected and os.path.islink(link),
                           "-o %s %s FILE: exit %d, %d bytes of %d" % (name, redirection, done.returncode,
                                                                     len(written), len(expected)))

    # Closed standard error: warnings go nowhere, and no output takes them.
    tall = os.path.join(source, "tall.txt")
    with open(tall, "wb") as f:
        f.write(b"line\r\n" * 300)
    outputs = {}
    for closed in ("", "2>&-"):
        out = os.path.join(folder, "out-stderr%d" % len(closed))
        done = shell_run([converter, "-j", "8", "--max-rows", "50", "-t", "utf8,html", "-r", "-O", out, source], closed)
        failures.check(done.returncode == 0, "stderr %r: exit %d" % (closed, done.returncode))
        outputs[closed] = tree(out)
    failures.check(outputs[""] == outputs["2>&-"] and len(outputs[""]) == 2 * (len(names) + 1),
                   "closed standard error changes the outputs")

    # A file-size limit: the output over it fails alone, and leaves nothing.
    big = os.path.join(folder, "limit")
    os.makedirs(big)
    for n in range(6):
        with open(os.path.join(big, "small%d.txt" % n), "wb") as f:
            f.write(b"small\r\n")
    with open(os.path.join(big, "big.txt"), "wb") as f:
        f.write(b"".join(b"@0%X@%s\r\n" % (n % 15 + 1, b"line " * 12) for n in range(3000)))
    out = os.path.join(folder, "out-limit")
    done = shell_run([converter, "-j", "4", "-t", "html", "-O", out, "-r", big], "ulimit -f 128;")
    failures.check(done.returncode == 1 and done.stderr.count(b"File too large") == 1 and b"big.txt.html" in done.stderr,
                   "ulimit -f: exit %d, %r" % (done.returncode, done.stderr[:200]))
    written = sorted(name for name in os.listdir(out) if name != ".varnook-options")
    failures.check(written == ["small%d.txt.html" % n for n in range(6)], "ulimit -f: %r" % written)
    # An output there already is kept when its new bytes fail.
    with open(os.path.join(out, "big.txt.html"), "wb") as f:
        f.write(b"before")
    done = shell_run([converter, "-j", "4", "-t", "html", "-O", out, "-r", big], "ulimit -f 128;")
    with open(os.path.join(out, "big.txt.html"), "rb") as f:
        kept = f.read()
    failures.check(done.returncode == 1 and kept == b"before" and not temporary_names(tree(out)),
                   "ulimit -f over an output: exit %d, %r, %r" % (done.returncode, kept[:20], os.listdir(out)))

    # Standard output: the inputs' bytes in order whatever -j, with outputs
    # written while their neighbours are converted, and one larger than an
    # input may hold before its turn (16 MiB) behind another large one.
    listing = [os.path.join(source, n) for n in names[:6]]
    for n, size in ((0, 4000000), (1, 3000000)):
        path = os.path.join(folder, "stream%d.txt" % n)
        with open(path, "wb") as f:
            f.write(random_input(50 + n, size))
        listing.insert(1 + 2 * n, path)
    streams = {}
    for jobs in (1, 4):
        done = convert(converter, ["-q", "-j", str(jobs), "--max-rows", "400000", "-t", "utf8"] + listing)
        streams[jobs] = done.stdout
    failures.check(len(streams[1]) > 40 << 20 and streams[1] == streams[4],
                   "standard output: -j 1 %d bytes, -j 4 %d bytes, not the same" % (len(streams[1]), len(streams[4])))


def open_names(pid):
    """The paths the process `pid` holds open."""
    names = []
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                names.append(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
            except OSError:
                pass
    except OSError:
        pass
    return names


def part_signals(arguments, failures, folder):
    source = os.path.join(folder, "in")
    make_batch(source, 200)
    large = os.path.join(source, "part3", "zz-large.txt")
    with open(large, "wb") as f:
        f.write(random_input(9, 3000000))
    command = [arguments.converter, "-j", "3", "--max-rows", "100000", "-t", "utf8,html", "-r"]
    reference_out = os.path.join(folder, "reference")
    convert(arguments.converter, command[1:] + ["-O", reference_out, source])
    reference = tree(reference_out)
    numbers = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGUSR1, signal.SIGUSR2,
               signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU]
    if hasattr(signal, "SIGPWR"):
        numbers.append(signal.SIGPWR)
    for number in numbers:
        out = os.path.join(folder, "out-%d" % number)
        # The second run replaces the first run's outputs.
        for round in (1, 2):
            master, slave = os.openpty()
            process = subprocess.Popen(command + ["-O", out, source], stdout=subprocess.DEVNULL, stderr=slave, cwd=folder,
                                       preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
            os.close(slave)
            # In the middle of the large input's outputs.
            deadline = time.time() + 60
            while time.time() < deadline and large not in open_names(process.pid):
                time.sleep(0.001)
            time.sleep(0.05 * round)
            process.send_signal(number)
            code = process.wait(timeout=60)
            shown = read_to_end(master)
            os.close(master)
            what = "%s (run %d)" % (signal.Signals(number).name, round)
            failures.check(code == -number, "%s: ended with %d" % (what, code))
            failures.check(b"[" in shown and shown.endswith(b"\r\x1b[K"), "%s: the progress line is left: %r" % (what, shown[-60:]))
            left = tree(out)
            failures.check(not temporary_names(left), "%s: temporary files left: %r" % (what, temporary_names(left)[:3]))
            broken = [name for name, data in left.items() if reference.get(name) != data]
            failures.check(not broken, "%s: outputs not whole: %r" % (what, broken[:3]))
            failures.check(0 < len(left) < len(reference) or round == 2, "%s: %d outputs, not cut off" % (what, len(left)))


def synthetic_font(path):
    """A PSF1 font of 8 x 16 glyphs made here: glyph n, row r is the byte (n * 7 + r * 29) & 0xFF."""
    glyphs = bytes((n * 7 + r * 29) & 0xFF for n in range(256) for r in range(16))
    with open(path, "wb") as f:
        f.write(bytes([0x36, 0x04, 0, 16]) + glyphs)
    return lambda n, x, y: (glyphs[n * 16 + y] >> (7 - x)) & 1


def part_pictures(arguments, failures, folder):
    font_path = os.path.join(folder, "cells.psf")
    pixel = synthetic_font(font_path)
    path = os.path.join(EXAMPLES, "palette.txt")
    out = os.path.join(folder, "out")
    done = convert(arguments.converter, ["-t", "png,svg", "--font", font_path, "--canvas", "screen", "-O", out, path],
                   expect=None)
    failures.check(done.returncode == 0, "png, svg: exit %d, %r" % (done.returncode, done.stderr))
    from PIL import Image
    import xml.etree.ElementTree as ElementTree
    raw = model_screen_bytes(arguments.model, 80, 25, path)
    image = Image.open(os.path.join(out, "palette.txt.png")).convert("RGB")
    failures.check(image.size == (640, 400), "png: size %r" % (image.size,))
    wrong = 0
    for y in range(25):
        for x in range(80):
            character, attribute = raw[y][x]
            fg, bg = PC_RGB[attribute & 15], PC_RGB[(attribute >> 4) & 7]
            for py in range(16):
                for px in range(8):
                    want = fg if pixel(character, px, py) else bg
                    if image.getpixel((x * 8 + px, y * 16 + py)) != want:
                        wrong += 1
    failures.check(wrong == 0, "png: %d pixels are not the font's glyph in the cell's colours" % wrong)
    tree = ElementTree.parse(os.path.join(out, "palette.txt.svg"))
    failures.check(tree.getroot().tag.endswith("svg"), "svg: no svg element")

    # A title from the command line is escaped once, in every format that shows it.
    out = os.path.join(folder, "titled")
    convert(arguments.converter, ["-q", "-t", "html,svg,ans", "--font", font_path, "--title", "a\\b<", "-O", out, path])
    for name in ("palette.txt.html", "palette.txt.svg"):
        with open(os.path.join(out, name), "rb") as f:
            data = f.read()
        failures.check(b"<title>a\\x5cb&lt;</title>" in data, "%s: the title is not escaped once" % name)
    with open(os.path.join(out, "palette.txt.ans"), "rb") as f:
        record = f.read()[-128:]
    failures.check(record[7:42].rstrip(b" ") == b"a\\b<", "ans: SAUCE title %r" % record[7:42])
    # A split page's place follows the title, escaped with it.
    two_pages = os.path.join(folder, "two.txt")
    with open(two_pages, "wb") as f:
        f.write(b"one@0LS@two")
    out = os.path.join(folder, "split")
    convert(arguments.converter, ["-q", "-t", "svg", "--split-pages", "--font", font_path, "--title", "a\\b<", "-O",
                                  out, two_pages])
    titles = [ElementTree.parse(os.path.join(out, "two.txt.p%03d.svg" % n)).getroot().findtext(
        "{http://www.w3.org/2000/svg}title") for n in (1, 2)]
    failures.check(titles == ["a\\x5cb< (Page %d of 2)" % n for n in (1, 2)], "svg: the pages' titles %r" % titles)

    # A font that cannot be read is named once, escaped.
    not_a_font = os.path.join(folder, "bad\x1b.psf")
    with open(not_a_font, "wb") as f:
        f.write(b"not a font")
    for font, reason in ((not_a_font, b"not a PSF font"),
                         (os.path.join(folder, "missing.psf"), b"No such file or directory")):
        done = convert(arguments.converter, ["-t", "png", "--font", font, path], expect=1)
        shown = font.replace("\x1b", "\\x1b").encode()
        failures.check(done.stderr == b"varnook-convert: %s: %s\n" % (shown, reason), "--font: %r" % done.stderr)


def model_screen_bytes(tool, columns, rows, path, title=False):
    """The model screen as (character byte, attribute byte) pairs, of a run
    without the title line unless `title`."""
    done = subprocess.run([tool] + ([] if title else ["--no-title"]) + [str(columns), str(rows), path],
                          capture_output=True, timeout=60, check=True)
    lines = done.stdout.decode("ascii").splitlines()[1:1 + rows]
    return [[tuple(int(part, 16) for part in pair.split(":")) for pair in line.split()] for line in lines]


def drawn_pixels(raw, pixel):
    """The RGB bytes of a screen of (character, attribute) cells drawn with
    the font `pixel`, 8 x 16 a cell, blinking cells shown, row by row."""
    pixels = bytearray()
    for cells in raw:
        for py in range(16):
            for character, attribute in cells:
                fg, bg = bytes(PC_RGB[attribute & 15]), bytes(PC_RGB[(attribute >> 4) & 7])
                pixels.extend(b"".join(fg if pixel(character, px, py) else bg for px in range(8)))
    return bytes(pixels)


def apng_frames(path, pixels=True):
    """(RGB bytes, or None unless `pixels`, and duration in ms) of every
    frame of an animated PNG, and its loop count."""
    from PIL import Image
    image = Image.open(path)
    frames = []
    for index in range(getattr(image, "n_frames", 1)):
        image.seek(index)
        frames.append((image.convert("RGB").tobytes() if pixels else None, image.info.get("duration")))
    return frames, image.info.get("loop")


def with_sauce(data, flags, columns=80):
    record = bytearray(b"SAUCE00" + b" " * 75 + b"20261224" + bytes(4) + bytes([1, 1]) +
                       struct.pack("<HHHH", columns, 25, 0, 0) + bytes([0, flags]) + b"IBM VGA".ljust(22, b"\0"))
    return data + b"\x1a" + bytes(record)


def part_gallery(arguments, failures, folder):
    from PIL import Image
    font_path = os.path.join(folder, "cells.psf")
    pixel = synthetic_font(font_path)
    font = ["--font", font_path]
    converter = arguments.converter

    def write(name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    # The replay: codes of four bytes pay one pause, every other byte one.
    first = b"@1E@FIRST PAGE\r\n" + b"".join(b"@0%X@line %d\r\n" % (n % 15 + 1, n) for n in range(30))
    second = b"@0LS@@4F@second page\r\n@07@the end"
    replay_input = write("replay.txt", first + second)
    before_clear = write("before-clear.txt", first)
    for columns, rows, ms in ((80, 25, 40), (30, 10, 40), (80, 25, 1)):
        out = os.path.join(folder, "replay-%d-%d-%d.apng" % (columns, rows, ms))
        convert(converter, font + ["--replay=%d" % ms, "--columns", str(columns), "--rows", str(rows), "-o", out,
                                   replay_input])
        frames, loop = apng_frames(out)
        what = "replay %dx%d every %d ms" % (columns, rows, ms)
        final = drawn_pixels(model_screen_bytes(arguments.model, columns, rows, replay_input, title=True), pixel)
        failures.check(frames[-1][0] == final, what + ": the last frame is not the viewer's final screen")
        failures.check(frames[-1][1] >= 3000, what + ": the last frame is held %r ms" % frames[-1][1])
        data = first + second
        codes = re.findall(rb"@[0-9A-F][0-9A-F]@|@[0-9A-F]LS@", data)
        model_ms = 500 + 2 * (len(data) - sum(len(code) - 1 for code in codes))
        total = sum(duration for _, duration in frames)
        failures.check(abs(total - (model_ms + 3000)) <= ms, what + ": delays add up to %d ms, the model time "
                       "and the hold to %d" % (total, model_ms + 3000))
        failures.check(len(frames) <= model_ms // ms + 2, what + ": %d frames for %d ms" % (len(frames), model_ms))
        failures.check(all(a[0] != b[0] for a, b in zip(frames, frames[1:])), what + ": two frames alike in a row")
        failures.check(loop == 1, what + ": loop %r" % loop)
        if ms == 1:
            cleared = drawn_pixels(model_screen_bytes(arguments.model, columns, rows, before_clear, title=True), pixel)
            failures.check(any(frame == cleared for frame, _ in frames[:-1]),
                           what + ": no frame shows the page before the clear")

    # --loops: the replay played as often as asked.
    out = os.path.join(folder, "replay-loops.apng")
    convert(converter, font + ["--replay", "--loops", "3", "-o", out, replay_input])
    loop = apng_frames(out, pixels=False)[1]
    failures.check(loop == 3, "replay --loops 3: loop %r" % loop)

    # Blink: 5 cycles of 920 ms that end shown (the first shown phase split
    # around the hidden one), or two frames of 460 ms looping with
    # --loops 0; nothing for a file that does not blink, or with --ice.
    blinking = write("blink.txt", b"@07@steady @8E@BLINK@07@ steady")
    steady = write("steady.txt", b"@1E@nothing blinks")
    out = os.path.join(folder, "blink")
    convert(converter, font + ["-t", "png,apng", "--canvas", "screen", "-O", out, blinking, steady])
    frames, loop = apng_frames(os.path.join(out, "blink.txt.apng"))
    failures.check([d for _, d in frames] == [230, 460, 230] and loop == 5 and frames[0][0] == frames[2][0],
                   "blink: frames %r, loop %r" % ([d for _, d in frames], loop))
    forever = os.path.join(folder, "blink-forever.apng")
    convert(converter, font + ["-t", "apng", "--loops", "0", "--canvas", "screen", "-o", forever, blinking])
    frames, loop = apng_frames(forever)
    failures.check([d for _, d in frames] == [460, 460] and loop == 0,
                   "blink --loops 0: frames %r, loop %r" % ([d for _, d in frames], loop))
    if len(frames) == 2:
        differ = {i // 3 for i, (a, b) in enumerate(zip(frames[0][0], frames[1][0])) if a != b}
        cells = {((i // 640) // 16, (i % 640) // 8) for i in differ}
        failures.check(cells and all(row == 0 and 7 <= column < 12 for row, column in cells),
                       "blink: the frames differ outside the blinking cells: %r" % sorted(cells)[:5])
    with open(os.path.join(out, "steady.txt.apng"), "rb") as a, open(os.path.join(out, "steady.txt.png"), "rb") as b:
        failures.check(a.read() == b.read(), "blink: a file without blinking cells is not the plain png")
    iced = convert(converter, font + ["-t", "apng", "--ice", "--canvas", "screen", blinking]).stdout
    plain = convert(converter, font + ["-t", "png", "--ice", "--canvas", "screen", blinking]).stdout
    failures.check(iced == plain, "blink: --ice is not the plain png")

    # Geometry from the SAUCE flags (bits 1-2 letter spacing, 3-4 aspect), and the options over them.
    art = b"@1E@\xc4\xc4\xc5\xb1"
    for flags, options, size in ((0, [], (640, 400)), (4, [], (720, 400)), (2, [], (640, 400)),
                                 (8, [], (640, 480)), (4 | 8, [], (720, 540)), (4, ["--font-width", "8"], (640, 400)),
                                 (8, ["--aspect", "square"], (640, 400)), (0, ["--scale", "2"], (1280, 800))):
        path = write("geometry.txt", with_sauce(art, flags))
        png = os.path.join(folder, "geometry.png")
        convert(converter, font + ["--canvas", "screen"] + options + ["-o", png, path])
        failures.check(Image.open(png).size == size, "geometry: flags %d %r give %r, not %r" %
                       (flags, options, Image.open(png).size, size))

    # Thumbnails, also through the thumbnailer's own command line.
    thumb = os.path.join(folder, "thumb.png")
    convert(converter, font + ["--thumbnail", "64", "-o", thumb, before_clear])
    # The whole width, down to three quarters of it; or the top-left square.
    failures.check(Image.open(thumb).size == (64, 48), "thumbnail: size %r" % (Image.open(thumb).size,))
    convert(converter, font + ["--thumbnail", "64", "--thumbnail-crop", "square", "-o", thumb, before_clear])
    failures.check(Image.open(thumb).size == (64, 64), "thumbnail square: size %r" % (Image.open(thumb).size,))
    entry = open(os.path.join(HERE, "..", "..", "data", "varnook.thumbnailer")).read()
    command = re.search(r"^Exec=(.*)$", entry, re.M).group(1).split()
    odd = write("-odd name.txt", b"@1E@thumb")
    line = [{"%s": "48", "%o": thumb, "%i": odd}.get(word, word) for word in command]
    done = subprocess.run([converter if line[0] == "varnook-convert" else line[0]] + font + line[1:],
                          capture_output=True, timeout=60)
    # One row of cells: the square is 16 pixels, smaller than asked, and kept so.
    failures.check(done.returncode == 0 and Image.open(thumb).size == (16, 16),
                   "thumbnailer: exit %d, %r" % (done.returncode, done.stderr))

    # The index: every link and thumbnail is a file written; -u lists what it skips.
    gallery = os.path.join(folder, "gallery")
    names = [replay_input, blinking, steady]
    for run in (["-q"], ["-q", "-u"]):
        convert(converter, font + run + ["-t", "html,png", "--index", "-O", gallery] + names)
        targets = []

        class Links(html.parser.HTMLParser):
            def handle_starttag(self, tag, attributes):
                attributes = dict(attributes)
                if tag in ("a", "img"):
                    targets.append(attributes.get("href") or attributes.get("src"))

        Links().feed(open(os.path.join(gallery, "index.html"), encoding="utf-8").read())
        from urllib.parse import unquote
        missing = [t for t in targets if not os.path.isfile(os.path.join(gallery, unquote(t)))]
        written = {os.path.basename(name) + extension for name in names for extension in (".html", ".png", ".thumb.png")}
        failures.check(not missing and written <= {unquote(t) for t in targets},
                       "index %r: links and thumbnails %r, missing %r" % (run, targets, missing))
    # Titles: the SAUCE title, else the name below the named folder, in
    # every format and the index; the converting machine's folders nowhere.
    tree = os.path.join(os.path.abspath(folder), "titled-tree")
    os.makedirs(os.path.join(tree, "sub"), exist_ok=True)
    write("titled-tree/sub/plain.txt", b"@1E@no record")
    named = bytearray(with_sauce(b"@1E@a record", 0))
    named[-128 + 7:-128 + 42] = b"Named Art".ljust(35)
    write("titled-tree/named.txt", bytes(named))
    titled = os.path.join(folder, "titled-gallery")
    convert(converter, font + ["-q", "-t", "html,svg", "--index", "-r", "-O", titled, tree])
    for name, title in (("sub/plain.txt", "sub/plain.txt"), ("named.txt", "Named Art")):
        for extension in (".html", ".svg"):
            with open(os.path.join(titled, name + extension), "rb") as f:
                data = f.read()
            found = re.findall(rb"<title>([^<]*)</title>", data)
            failures.check(found == [title.encode()], "title of %s%s: %r" % (name, extension, found))
            failures.check(os.path.dirname(tree).encode() not in data, "%s%s names the folder it came from" %
                           (name, extension))
        with open(os.path.join(titled, name + ".html"), "rb") as f:
            label = re.findall(rb'role="img" aria-label="([^"]*)"', f.read())
        failures.check(label == [title.encode()], "the art of %s is named %r" % (name, label))
    with open(os.path.join(titled, "index.html"), "rb") as f:
        index = f.read()
    failures.check(b"Named Art" in index and b"sub/plain.txt" in index and os.path.dirname(tree).encode() not in index,
                   "index of the titled tree: %r" % index[:300])

    clash = write("index", b"x")
    done = convert(converter, font + ["-t", "html", "--index", "-O", gallery, clash], expect=None)
    failures.check(done.returncode == 2, "index: an input that would write index.html: exit %d" % done.returncode)

    # Transparency: colour-0 backgrounds only; the terminal's own background in utf8.
    black = write("black.txt", b"@00@\xdb@07@x")
    png = os.path.join(folder, "transparent.png")
    convert(converter, font + ["--transparent", "--canvas", "screen", "-o", png, black])
    image = Image.open(png).convert("RGBA")
    failures.check(pixel(0xDB, 0, 8) and image.getpixel((0, 8)) == (0, 0, 0, 255) and
                   image.getpixel((100, 100))[3] == 0,
                   "transparent: a black glyph %r, a black background %r" %
                   (image.getpixel((0, 8)), image.getpixel((100, 100))))
    back = write("back.txt", b"@00@\xdb@10@y@07@x")
    for depth in ("16", "256", "24bit"):
        utf8 = convert(converter, ["--bg", "default", "--colors", depth, back]).stdout
        sgr = [params.split(b";") for params in re.findall(rb"\x1b\[([0-9;]*)m", utf8.split(b"\n")[0])]
        failures.check(b"40" not in sgr[0] and b"48" not in sgr[0] and any(b"49" in p for p in sgr[1:]),
                       "--bg default, %s colours: %r" % (depth, utf8[:80]))


def part_bounds(arguments, failures, folder):
    font_path = os.path.join(folder, "cells.psf")
    synthetic_font(font_path)
    font = ["--font", font_path]
    small = os.path.join(folder, "small.txt")
    with open(small, "wb") as f:
        f.write(b"@1E@small\r\n")
    lines = os.path.join(folder, "lines.txt")
    with open(lines, "wb") as f:
        f.write(b"".join(b"@%X%X@line %d\r\n" % (n % 8, 15 - n % 8, n) for n in range(400)))

    def refused(name, options, files, why, made):
        """One input refused for a bound, the others converted."""
        out = os.path.join(folder, name)
        done = convert(arguments.converter, font + options + ["-O", out] + files, expect=None)
        stderr = done.stderr.decode(errors="replace")
        failures.check(done.returncode == 1, "%s: exit %d, %r" % (name, done.returncode, stderr))
        failures.check(stderr.count("lines.txt") == 1 and why in stderr, "%s: the message %r" % (name, stderr))
        written = sorted(n for n in os.listdir(out) if n != ".varnook-options") if os.path.isdir(out) else []
        failures.check(written == made, "%s: wrote %r, not %r" % (name, written, made))

    # The bound holds over all of one input's outputs: the png fits, the html does not.
    png_size = len(convert(arguments.converter, font + ["-t", "png", lines]).stdout)
    refused("max-output", ["-t", "png,html", "--max-output", str(png_size + 1000)], [lines, small], "--max-output",
            ["lines.txt.png", "small.txt.html", "small.txt.png"])
    # Outputs of several MiB are written out as they are drawn: one that passes
    # the bound midway leaves no file (nor a temporary one), and no byte past
    # the bound reaches standard output.
    large = os.path.join(folder, "large.txt")
    with open(large, "wb") as f:
        f.write(b"".join(b"@%X%X@large line %d\r\n" % (n % 8, 15 - n % 8, n) for n in range(9000)))
    svg_size = len(convert(arguments.converter, font + ["-t", "svg", large]).stdout)
    bound = 512 << 10
    failures.check(svg_size > 2 * bound, "the large input's svg is only %d bytes" % svg_size)
    out = os.path.join(folder, "max-output-streamed")
    done = convert(arguments.converter, font + ["-t", "svg", "--max-output", "512K", "-O", out, large, small],
                   expect=None)
    written = sorted(n for n in os.listdir(out) if n != ".varnook-options")
    failures.check(done.returncode == 1 and done.stderr.count(b"large.txt") == 1 and b"--max-output" in done.stderr
                   and written == ["small.txt.svg"],
                   "a streamed output past --max-output: exit %d, wrote %r, %r" % (done.returncode, written,
                                                                                   done.stderr[:200]))
    for jobs in ("1", "4"):
        done = convert(arguments.converter, font + ["-j", jobs, "-t", "svg", "--max-output", "512K", large, small],
                       expect=None)
        failures.check(done.returncode == 1 and len(done.stdout) <= bound and b"--max-output" in done.stderr,
                       "standard output past --max-output, -j %s: exit %d, %d bytes" % (jobs, done.returncode,
                                                                                       len(done.stdout)))
    refused("max-frames", ["-t", "apng", "--replay", "--max-frames", "60"], [small, lines], "--max-frames",
            ["small.txt.apng"])
    refused("picture pixels", ["-t", "png", "--columns", "256", "--scale", "8", "--font-width", "9", "--aspect", "dos"],
            [small, lines], "pixels", ["small.txt.png"])

    for what in (["-t", "png"], ["--thumbnail", "64"], ["-t", "svg"]):
        target = os.path.join(folder, "extreme.out")
        done = convert(arguments.converter, font + what + ["--columns", "1", "--max-rows", "100000000", "--scale", "8",
                                                           "--aspect", "dos", "--font-width", "9", "-o", target, small],
                       expect=None)
        failures.check(done.returncode == 2 and b"pixels" in done.stderr and not os.path.exists(target),
                       "extreme sizes %s: exit %d, %r" % (what, done.returncode, done.stderr))

    # Bounds out of their range are usage errors.
    for what in (["--max-output", "0"], ["--max-frames", "0"], ["--max-frames", "100000001"]):
        done = convert(arguments.converter, font + ["-t", "apng", "--replay"] + what + [small], expect=None)
        failures.check(done.returncode == 2 and not done.stdout, "%s: exit %d" % (what, done.returncode))

    # The replay written to a pipe, counted before its frames, is the file.
    target = os.path.join(folder, "replay.apng")
    convert(arguments.converter, font + ["-t", "apng", "--replay", "-o", target, lines])
    piped = subprocess.run([arguments.converter] + font + ["-t", "apng", "--replay", "-o", "-", lines],
                           stdout=subprocess.PIPE, timeout=120).stdout
    with open(target, "rb") as f:
        failures.check(f.read() == piped, "the replay to a pipe differs from the file")
    frames, _ = apng_frames(target, pixels=False)
    failures.check(len(frames) > 60 and all(duration > 0 for _, duration in frames),
                   "the replay's frames: %d" % len(frames))


def full_screen_inputs(folder):
    """(name, path, canvas options, rows) of inputs whose canvas has a full last row."""
    generator = random.Random(19)
    art = bytearray(b"@1F@@0LS@")
    for _ in range(600):  # backgrounds 1-7 only: no cell is a blank in the start-up colours
        if generator.random() < 0.1:
            art += b"@%c%c@" % (ord(HEX[generator.randrange(1, 8)]), ord(HEX[generator.randrange(16)]))
        elif generator.random() < 0.05:
            art += b"\r\n"
        else:
            art += bytes([generator.choice([b for b in range(32, 256) if b not in (ord("@"), 255)])])
    # Lines that scroll on blue: the rows brought in are blue, so the page's last row is full.
    page = b"@1F@" + b"".join(b"line %d\r\n" % n for n in range(30))
    found = []
    for name, data, options, rows in (("boxes.txt", None, ["--canvas", "screen"], 25),
                                      ("coloured art", bytes(art), ["--canvas", "screen"], 25),
                                      ("page of 31 rows", page, ["--canvas", "page"], None)):
        path = os.path.join(EXAMPLES, name)
        if data is not None:
            path = os.path.join(folder, name.replace(" ", "-") + ".txt")
            with open(path, "wb") as f:
                f.write(data)
        found.append((name, path, options, rows))
    return found


def tmux_cells(folder, text, columns, rows):
    """The cells a tmux pane of columns x rows shows once `text` (UTF-8) was written to it."""
    path = os.path.join(folder, "shown.txt")
    with open(path, "wb") as f:
        f.write(text.encode("utf-8"))
    tmpdir = os.path.join(folder, "tmux")
    os.makedirs(tmpdir, exist_ok=True)
    pane = TmuxPane(tmpdir, "ans%d" % os.getpid(), "tmux-256color", columns, rows,
                    ["/bin/sh", "-c", "cat shown.txt; echo done >finished; exec sleep 60"], folder)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(folder, "finished")) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)
        cells, _ = pane.read_screen(True)
    finally:
        pane.close()
        if os.path.exists(os.path.join(folder, "finished")):
            os.remove(os.path.join(folder, "finished"))
    return cells


def part_ans_screens(arguments, failures, folder):
    ansilove = "/usr/bin/ansilove"
    failures.check(os.path.exists(ansilove), "ansilove is not installed (scripts/dev deps)")
    for name, path, options, rows in full_screen_inputs(folder):
        columns = 80
        ans = convert(arguments.converter, ["-t", "ans"] + options + [path]).stdout
        data, _, record = split_sauce(ans)
        rows = rows or record[10]
        if not failures.check(b"\x1b[?7l" in data, "%s: the last row is not full" % name):
            continue
        text = decoded_ans(data)
        taller = as_reader_defaults(pyte_cells(text, columns, rows + 1, False))
        if options[1] == "screen":
            model = model_screen(arguments.model_no_title, columns, rows, path)
            wanted = as_ans_writes(model.cells)
        else:  # a page: what a screen one row taller shows, which nothing can scroll
            wanted = taller[:rows]
        exact = as_reader_defaults(pyte_cells(text, columns, rows, False))
        differences = compare(exact, wanted, eight_colours=True)
        failures.check(not differences, "pyte, %s on %d rows: %s" % (name, rows, report(differences, "ans", "model")))
        shown = as_reader_defaults(tmux_cells(folder, text, columns, rows))
        differences = compare(shown, wanted, eight_colours=True)
        failures.check(not differences, "tmux, %s on %d rows: %s" % (name, rows, report(differences, "ans", "model")))
        if os.path.exists(ansilove):
            pictures = []
            for variant, bytes_ in (("with", ans), ("without", ans.replace(b"\x1b[?7l", b"").replace(b"\x1b[?7h", b""))):
                source = os.path.join(folder, "%s.ans" % variant)
                with open(source, "wb") as f:
                    f.write(bytes_)
                subprocess.run([ansilove, "-q", "-o", source + ".png", source], check=True, capture_output=True,
                               timeout=60)
                with open(source + ".png", "rb") as f:
                    pictures.append(f.read())
            from PIL import Image  # noqa: E402
            import io
            height = Image.open(io.BytesIO(pictures[0])).size[1]
            failures.check(height == 16 * rows, "ansilove, %s: %d pixels high, not %d rows" % (name, height, rows))
            failures.check(pictures[0] == pictures[1], "ansilove, %s: the wrap's sequences change the picture" % name)


def make_collection(root):
    """A collector's folders: menus in nested folders, bulletins, block art of
    40 and 80 columns with SAUCE records, odd names, a 250-byte name, a git
    checkout's metadata, a PNG, an ANSI file, files with LF line ends, and
    two art packs that hold files of the same names. The inputs converted,
    as (shown name, path), and the names of those that should be warned of."""
    from PIL import Image
    inputs, warned = [], {}

    def put(folder, relative, data, warning=None):
        path = os.path.join(root, folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if not os.path.basename(relative).startswith(".") and "/." not in "/" + relative:
            inputs.append((folder + "/" + relative, path))
            if warning:
                warned[folder + "/" + relative] = warning
        return path

    menu = b"@0LS@@1F@" + b" MAIN MENU ".center(78, b"\xcd") + b"\r\n"
    for n in range(20):
        menu += b"@1E@ [%X] @1F@%-30s @07@\xb3%s\r\n" % (n, b"choice %d" % n, b"\xdb" * (n % 30))
    put("art", "menus/main.txt", menu)
    put("art", "menus/sub/files.txt", menu.replace(b"MAIN", b"FILE"))
    put("art", "menus/sub/deeper/door.txt", b"@4E@door@07@\r\n" * 3)
    put("art", "bulletins/short.txt", b"@0B@bulletin\r\n" * 10)
    put("art", "bulletins/long.txt", b"".join(b"@0%X@line %05d of a long bulletin\r\n" % (n % 15 + 1, n)
                                             for n in range(3000)))
    block = b"".join(b"@%X%X@" % (n % 8, (n + 7) % 16) + b"\xdb\xb2\xb1\xb0" * 10 for n in range(12))
    put("art", "block/forty.ans.txt", with_sauce(block, 0, columns=40)[:-128] +
        with_sauce(block, 0, columns=40)[-128:-121] + b"Forty".ljust(35) + b"Artist".ljust(20) +
        b"Group".ljust(20) + with_sauce(block, 0, columns=40)[-46:])
    put("art", "block/eighty.txt", with_sauce(block * 2, 0))
    put("art", "odd names/with \"quotes\" & <b>.txt", b"@2F@odd\r\n")
    put("art", "odd names/caf\xc3\xa9 -dash.txt", b"@5F@caf\xe9\r\n")
    put("art", "n" * 250, b"@3F@a long name\r\n")
    put("art", "unix/lf.txt", b"@1E@line feeds\nalone\nhere\n", "--unix-lines")
    put("art", "unix/both.txt", b"@1E@mixed\r\nline\nends\n")
    png = os.path.join(root, "picture.png")
    Image.new("RGB", (8, 8), (200, 0, 0)).save(png)
    with open(png, "rb") as f:
        put("art", "pictures/red.png", f.read(), "PNG picture")
    put("art", "ansi/colours.ans", b"\x1b[1;33myellow\x1b[0m\r\n", "ANSI")
    put("art", ".git/config", b"[core]\n")
    put("art", ".git/objects/ab/cdef", b"x\x00\x01")
    put("art", ".hidden.txt", b"@1E@hidden\r\n")
    put("art", "menus/.old/main.txt", b"@1E@old\r\n")
    for year in ("1994", "1995"):
        put(year, "FILE_ID.DIZ", b"@0E@pack of " + year.encode() + b"\r\n")
        put(year, "art/logo.txt", b"@4F@logo " + year.encode() + b"\r\n")
    return inputs, warned


class GalleryIndex(html.parser.HTMLParser):
    """The index's cards: each card's links, thumbnail and text."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.cards = []
        self.h1 = ""
        self.in_h1 = False

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        if tag == "li":
            self.cards.append({"links": [], "thumbnail": None, "text": "", "classes": []})
        elif tag == "h1":
            self.in_h1 = True
        elif self.cards and tag == "a":
            self.cards[-1]["links"].append(attributes["href"])
        elif self.cards and tag == "img":
            self.cards[-1]["thumbnail"] = attributes["src"]
        elif self.cards and tag == "p":
            self.cards[-1]["classes"].append(attributes.get("class"))

    def handle_endtag(self, tag):
        if tag == "h1":
            self.in_h1 = False

    def handle_data(self, data):
        if self.in_h1:
            self.h1 += data
        elif self.cards:
            self.cards[-1]["text"] += data


def read_index(gallery):
    parsed = GalleryIndex()
    with open(os.path.join(gallery, "index.html"), encoding="utf-8") as f:
        parsed.feed(f.read())
    return parsed


def part_collection(arguments, failures, folder):
    from urllib.parse import unquote
    from PIL import Image
    font_path = os.path.join(folder, "cells.psf")
    synthetic_font(font_path)
    font = ["--font", font_path]
    converter = arguments.converter
    root = os.path.join(folder, "collection")
    inputs, warned = make_collection(root)
    gallery = os.path.join(folder, "gallery")
    folders = [os.path.join(root, name) for name in ("art", "1994", "1995")]
    done = convert(converter, font + ["--index", "-r", "-O", gallery] + folders)
    stderr = done.stderr.decode("utf-8", "replace")

    # The warnings, each once, and none for the art.
    lines = [line for line in stderr.splitlines() if line]
    for shown, path in inputs:
        said = [line for line in lines if (": %s: " % path) in line]
        want = warned.get(shown)
        failures.check(len(said) == (1 if want else 0) and (not want or want in said[0]),
                       "collection: warnings of %s: %r" % (shown, said))
    failures.check(len(lines) == len(warned), "collection: other messages: %r" % lines)

    # A card for every input, every link and thumbnail a file written, nothing hidden walked.
    index = read_index(gallery)
    failures.check(len(index.cards) == len(inputs), "collection: %d cards for %d inputs" % (len(index.cards), len(inputs)))
    targets = [unquote(t) for card in index.cards for t in card["links"] + [card["thumbnail"]]]
    missing = [t for t in targets if not os.path.isfile(os.path.join(gallery, t))]
    failures.check(not missing, "collection: links to no file: %r" % missing[:3])
    walked = [name for name in tree(gallery) if "/." in "/" + name]
    failures.check(not walked and ".git" not in "".join(card["text"] for card in index.cards),
                   "collection: hidden files walked: %r" % walked[:3])
    for shown, _ in inputs:
        stem = shown if len(os.path.basename(shown)) < 200 else None
        if stem:
            failures.check(os.path.isfile(os.path.join(gallery, stem + ".html")), "collection: no page for " + shown)
    # The packs apart, named after their folders; the long name with its card and its files.
    for year in ("1994", "1995"):
        with open(os.path.join(gallery, year, "FILE_ID.DIZ.html"), "rb") as f:
            failures.check(b"pack of " + year.encode() in f.read(), "collection: the %s pack merged" % year)
    long_cards = [card for card in index.cards if "n" * 100 in card["text"]]
    failures.check(len(long_cards) == 1 and all(len(os.path.basename(unquote(t))) <= 255
                                                for t in long_cards[0]["links"]),
                   "collection: the 250-byte name: %r" % [c["links"] for c in long_cards])
    # Each card opens its page: thumbnail, title, then each output.
    failures.check(all(card["links"][0].endswith(".html") and card["links"][0] == card["links"][1]
                       for card in index.cards), "collection: a card that does not open its page")
    # The SAUCE record on its card; the index titled by the output folder's name (three folders).
    forty = [card for card in index.cards if "Forty" in card["text"]]
    failures.check(len(forty) == 1 and "Artist" in forty[0]["text"] and "Group" in forty[0]["text"] and
                   "2026-12-24" in forty[0]["text"], "collection: the record's fields: %r" % forty)
    failures.check(index.h1 == "gallery", "collection: the index is titled %r" % index.h1)

    # Thumbnails: one scale (160 / 640, the widest art's), the whole width, the top of long art.
    sizes = {}
    for card in index.cards:
        thumbnail = os.path.join(gallery, unquote(card["thumbnail"]))
        picture = Image.open(thumbnail[:-len(".thumb.png")] + ".png").convert("RGB")
        image = Image.open(thumbnail).convert("RGB")
        sizes[card["thumbnail"]] = image.size
        width, height = picture.size
        expected = (width // 4, min(-(-height // 4), 120))
        if not failures.check(image.size == expected, "thumbnail %s: %r, not %r" % (thumbnail, image.size, expected)):
            continue
        reduced = picture.crop((0, 0, width, min(height, 4 * expected[1]))).reduce(4)
        worst = max(abs(a - b) for a, b in zip(image.tobytes(), reduced.tobytes()))
        failures.check(worst <= 1, "thumbnail %s: %d from the box filter" % (thumbnail, worst))
    failures.check(sorted(set(w for w, _ in sizes.values())) == [80, 160], "thumbnail widths %r" % sizes)

    # -u: nothing again with the same options, everything with others; -q says nothing.
    stamps = {name: os.stat(os.path.join(gallery, name)).st_mtime_ns for name in tree(gallery)}
    quiet = convert(converter, font + ["-q", "-u", "--index", "-r", "-O", gallery] + folders)
    failures.check(quiet.stderr == b"", "collection -q: %r" % quiet.stderr[:200])
    again = {name: os.stat(os.path.join(gallery, name)).st_mtime_ns for name in tree(gallery)}
    rewritten = [name for name in stamps if stamps[name] != again[name] and name != "index.html"]
    failures.check(not rewritten, "collection -u: rewrote %r" % rewritten[:3])
    convert(converter, font + ["-q", "-u", "--thumbnail-ratio", "1", "--index", "-r", "-O", gallery] + folders)
    third = {name: os.stat(os.path.join(gallery, name)).st_mtime_ns for name in tree(gallery)}
    failures.check(all(third[name] != again[name] for name in again), "collection -u: other options kept outputs")
    single = os.path.join(folder, "single.html")
    stamps = []
    for _ in range(2):
        convert(converter, ["-q", "-u", "-o", single, os.path.join(root, "1994", "FILE_ID.DIZ")])
        stamps.append(os.stat(single).st_mtime_ns)
    failures.check(stamps[0] == stamps[1], "-u -o: the output written again")

    # --hidden and --exclude; --index-title; the title of one folder.
    one = os.path.join(folder, "one")
    # A gallery converted again, its options file and all, is no input of its own.
    convert(converter, font + ["-q", "-r", "--hidden", "-t", "html", "-O", os.path.join(folder, "again"), gallery])
    convert(converter, font + ["-q", "--index", "-r", "--hidden", "--exclude", ".git", "--exclude", "*.png",
                               "--exclude", "bulletins/*", "-O", one, folders[0]])
    written = tree(one)
    failures.check(".hidden.txt.html" in written and "menus/.old/main.txt.html" in written and
                   ".varnook-options.html" not in tree(os.path.join(folder, "again")) and
                   not any(".git" in name or "pictures" in name or "bulletins" in name for name in written),
                   "--hidden --exclude: %r" % sorted(written)[:8])
    failures.check(read_index(one).h1 == "art", "one folder: the index is titled %r" % read_index(one).h1)
    listed = os.path.join(folder, "listed")
    with open(listed, "wb") as f:
        f.write(folders[0].encode() + b"\n")
    listed_out = os.path.join(folder, "listed-out")
    convert(converter, font + ["-q", "--index", "-r", "-t", "html", "--files-from", listed, "-O", listed_out])
    failures.check(read_index(listed_out).h1 == "art", "one folder through --files-from: the index is titled %r" %
                   read_index(listed_out).h1)
    convert(converter, font + ["-q", "--index", "--index-title", "My <art>", "-r", "-O", one, folders[1]])
    failures.check(read_index(one).h1 == "My <art>", "--index-title: %r" % read_index(one).h1)
    here = subprocess.run([converter] + font + ["-q", "--index", "-O", ".", "../collection/1994/FILE_ID.DIZ"],
                          cwd=one, capture_output=True, timeout=60)
    failures.check(here.returncode == 0 and read_index(one).h1 == "one", "-O .: the index is titled %r" %
                   read_index(one).h1)

    # A bulletin cut by --max-rows: one warning, whatever canvases it draws; an
    # input that fails has its card, with the reason.
    capped = os.path.join(folder, "capped")
    convert(converter, font + ["--index", "--max-bytes", "40K", "-t", "utf8,html,png",
                               "-O", capped, os.path.join(root, "art", "bulletins", "long.txt"),
                               os.path.join(root, "art", "menus", "main.txt")], expect=1)
    index = read_index(capped)
    failures.check(len(index.cards) == 2 and "not converted" in index.cards[0]["text"] and
                   "--max-bytes" in index.cards[0]["text"] and not index.cards[0]["links"] and
                   index.cards[1]["links"], "a failed input's card: %r" % index.cards)
    done = convert(converter, font + ["--max-rows", "100", "-t", "utf8,html,png", "-O", capped,
                                      os.path.join(root, "art", "bulletins", "long.txt")])
    failures.check(done.stderr.decode().count("--max-rows") == 1, "--max-rows: %r" % done.stderr)

    # Usage errors of a collection.
    for options, message in (([os.path.join(root, "1994"), os.path.join(root, "1994") + "/"], b"both named"),
                             (["--title", "T"] + folders[1:], b"--index-title"),
                             (["--author", "A", os.path.join(root, "1994", "FILE_ID.DIZ"),
                               os.path.join(root, "1995", "FILE_ID.DIZ")], b"--index-title")):
        done = convert(converter, ["-r", "-O", os.path.join(folder, "refused")] + options, expect=None)
        failures.check(done.returncode == 2 and message in done.stderr and
                       not os.path.exists(os.path.join(folder, "refused")),
                       "usage %r: exit %d, %r" % (options, done.returncode, done.stderr))
    # A picture is not sent to a terminal, unless -o - says so.
    import pty
    sample = os.path.join(root, "1994", "FILE_ID.DIZ")
    for options, refused in ((["-t", "png"], True), (["--thumbnail", "32"], True), (["-t", "png", "-o", "-"], False),
                             (["-t", "html"], False)):
        controller, terminal = pty.openpty()
        run = subprocess.Popen([converter] + font + options + [sample], stdout=terminal, stderr=subprocess.PIPE)
        os.close(terminal)
        shown = b""
        while True:  # the terminal read until the converter lets go of it
            try:
                chunk = os.read(controller, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        os.close(controller)
        done = subprocess.CompletedProcess(run.args, run.wait(timeout=60), None, run.stderr.read())
        run.stderr.close()
        failures.check(not refused or shown == b"", "terminal %r: %d bytes shown" % (options, len(shown)))
        failures.check((done.returncode == 2 and b"terminal" in done.stderr) if refused else done.returncode == 0,
                       "terminal %r: exit %d, %r" % (options, done.returncode, done.stderr))


def part_report(arguments, failures, folder):
    """The report through the command line: JSON Lines read back by json, the
    TSV by csv, in input order whatever -j is; names and SAUCE titles with
    ESC, TAB and LF escaped; --check's exits and messages."""
    import csv
    import io
    import json
    converter = arguments.converter
    title = b"ESC\x1b TAB\t LF\n \\ \x82"
    files = [("tidy.txt", b"@1F@Hello\r\n"),
             ("esc\x1b tab\t lf\n.txt", with_sauce(b"plain\r\n", 0).replace(b"SAUCE00" + b" " * 35,
                                                                        b"SAUCE00" + title.ljust(35), 1)),
             ("tall.txt", b"".join(b"row %d\r\n" % i for i in range(24))),
             ("stray.txt", b"a\nb @xy@ @C4@blink")]
    names = []
    for name, data in files:
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        names.append(path)
    shown_name = "esc\\x1b tab\\x09 lf\\x0a.txt"
    shown_title = "ESC\\x1b TAB\\x09 LF\\x0a \\x5c \u00e9"

    records = [json.loads(line) for line in
               convert(converter, ["-t", "report-json", "-j", "3", "--bps", "300", "--bps", "9600"] + names)
               .stdout.decode("utf-8").splitlines()]
    failures.check([r["name"] for r in records] == ["tidy.txt", shown_name, "tall.txt", "stray.txt"],
                   "json names in input order: %r" % [r["name"] for r in records])
    by_name = {r["name"]: r for r in records}
    failures.check(by_name[shown_name]["title"].rstrip() == shown_title, "json title: %r" % by_name[shown_name]["title"])
    failures.check(by_name["tidy.txt"]["title"] is None and by_name["tidy.txt"]["sauce"] is False, "no record: null")
    tidy = by_name["tidy.txt"]
    failures.check(tidy["bytes_read"] == 11 and tidy["time_ms"] == 500 + 2 * 8 and
                   tidy["time_ms_300bps"] == 367 and tidy["time_ms_9600bps"] == 12, "tidy times: %r" % tidy)
    failures.check(by_name["tall.txt"]["fits25"] and not by_name["tall.txt"]["fits24"], "tall fits")
    stray = by_name["stray.txt"]
    failures.check(stray["stray_codes"] == 1 and stray["first_stray"] == 4 and stray["lone_line_feeds"] == 1 and
                   stray["blinking_cells"] == 5, "stray: %r" % stray)

    table = list(csv.reader(io.StringIO(convert(converter, ["-t", "report"] + names).stdout.decode("utf-8")),
                            delimiter="\t", quoting=csv.QUOTE_NONE))
    failures.check(len(table) == 5 and all(len(row) == len(table[0]) for row in table), "tsv shape: %r" % table)
    header = table[0]
    rows = [dict(zip(header, row)) for row in table[1:]]
    failures.check([row["name"] for row in rows] == [r["name"] for r in records], "tsv names")
    failures.check(rows[1]["title"].rstrip() == shown_title and rows[0]["title"] == "", "tsv title")
    for row, record in zip(rows, records):
        failures.check(row["bytes_read"] == str(record["bytes_read"]) and row["fits24"] == str(record["fits24"]).lower(),
                       "tsv and json agree on %s" % row["name"])

    out = os.path.join(folder, "out")
    convert(converter, ["-t", "report,report-json,html", "-O", out] + names)
    failures.check(os.path.exists(os.path.join(out, "report.tsv")) and
                   os.path.exists(os.path.join(out, "report.jsonl")) and
                   os.path.exists(os.path.join(out, "tidy.txt.html")), "-O: report.tsv, report.jsonl beside the pages")

    one_file = os.path.join(folder, "all.jsonl")
    convert(converter, ["-o", one_file] + names)  # the extension chooses; one report for every input
    with open(one_file, encoding="utf-8") as f:
        failures.check([json.loads(line)["name"] for line in f] == [r["name"] for r in records], "-o FILE.jsonl")

    done = convert(converter, ["-q", "-t", "report", "--check", "fits24,crlf,no-stray-codes,no-blink"] + names,
                   expect=1)
    errors = done.stderr.decode("utf-8").splitlines()
    failures.check(errors == ["tall.txt: fits24: needs 25 rows; 80 x 24 has room for 24",
                              "stray.txt: crlf: 1 line feeds without a carriage return",
                              "stray.txt: no-stray-codes: 1 @-sequences shown as text, the first at byte 4",
                              "stray.txt: no-blink: 5 blinking cells"], "check messages: %r" % errors)
    convert(converter, ["-t", "report", "--check", "fits25,no-bottom-right,max-time=1", names[0]], expect=0)
    done = convert(converter, ["-t", "report", "--check", "max-bps-time=300:0.1", names[1]], expect=1)
    failures.check(done.stderr.decode("utf-8").startswith(shown_name + ": max-bps-time=300:0.1: takes "),
                   "an escaped name in a check: %r" % done.stderr)
    done = convert(converter, ["-t", "report", "--check", "fits24", names[0], os.path.join(folder, "missing")],
                   expect=1)
    failures.check(b"missing: No such file" in done.stderr and done.stdout.count(b"\n") == 2,
                   "an input that cannot be read keeps its message: %r" % done.stderr)
    done = convert(converter, ["-t", "report,utf8", names[0]], expect=2)
    failures.check(b"standard output alone" in done.stderr, "a report and another format to standard output")
    done = convert(converter, ["-t", "report", "--check", "fits23", names[0]], expect=2)
    failures.check(b"unknown check: 'fits23'" in done.stderr, "unknown rule: %r" % done.stderr)


PARTS = {"one-model": part_one_model, "ans-screens": part_ans_screens, "pictures": part_pictures,
         "round-trip": part_round_trip, "hostile": part_hostile, "batch": part_batch, "gallery": part_gallery,
         "bounds": part_bounds, "collection": part_collection, "files": part_files, "signals": part_signals,
         "report": part_report}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--converter", required=True)
    parser.add_argument("--model", required=True)
    parser.add_argument("--part", choices=sorted(PARTS), required=True)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        wrapper = os.path.join(folder, "model-no-title")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nexec "%s" --no-title "$@"\n' % arguments.model)
        os.chmod(wrapper, 0o755)
        arguments.model_no_title = wrapper
        work = os.path.join(folder, "work")
        os.mkdir(work)
        failures = Failures()
        PARTS[arguments.part](arguments, failures, work)
    print("%s: %s" % (arguments.part, "passed" if failures.count == 0 else "%d failed" % failures.count))
    return 1 if failures.count else 0


if __name__ == "__main__":
    sys.exit(main())
