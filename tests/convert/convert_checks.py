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
  pictures    png (decoded by Pillow) is every cell drawn with the font given
              by --font (made here) in the cell's colours; svg parses
  gallery     the gallery options on the command line: the replay's last
              frame is the viewer's screen with its title and its delays add
              up to the model time, a page cleared away shows in an earlier
              frame; blink as two frames; SAUCE geometry flags; thumbnails
              (and the thumbnailer's own command line); the index page's
              links; transparency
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
import signal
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


def random_input(seed, size):
    """A random @-code file: text, colour and clear codes, control bytes, any byte."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        pick = rng.random()
        if pick < 0.25:
            out += b"@%s%s@" % (rng.choice(HEX).encode(), rng.choice(HEX).encode())
        elif pick < 0.28:
            out += b"@%sLS@" % rng.choice(HEX).encode()
        elif pick < 0.40:
            out += rng.choice([b"\r\n", b"\n", b"\r", b"\b", b"\x07"])
        elif pick < 0.45:
            out += bytes([rng.choice([b for b in range(256) if b != 26])])
        else:
            out += bytes(rng.choice(b"abcdefghij \xb0\xb1\xdb\xc4\xcd") for _ in range(rng.randint(1, 30)))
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
            got = pyte_cells(screen.decode("utf-8"), columns, rows + 1, True)
            differences = compare(got[:rows], model.cells)
            failures.check(not differences, "utf8 screen of %s: %s" % (what, report(differences, "utf8", "model")))
            failures.check(all(c.glyph == " " for c in got[rows]), "utf8 screen of %s: a row below the screen" % what)
            # With 16 colours, each PC colour is the terminal colour of its name.
            named = convert(arguments.converter, ["--canvas", "screen", "--colors", "16"] + common).stdout
            differences = compare(pyte_cells(named.decode("utf-8"), columns, rows + 1, True)[:rows], model.cells)
            failures.check(not differences, "utf8 --colors 16 of %s: %s" % (what, report(differences, "utf8", "model")))

            page = convert(arguments.converter, ["--canvas", "page"] + common).stdout
            page_rows = text_rows(page)
            page_cells = pyte_cells(page.decode("utf-8"), columns, page_rows + 1, True)[:page_rows]
            # The screen's rows are the page's last ones; below them the screen is blank.
            shown = page_rows - max(0, page_rows - rows)
            offset = page_rows - shown
            while offset < page_rows and compare(page_cells[offset:], model.cells[:page_rows - offset]):
                offset += 1
            kept = page_rows - offset
            blank_below = all(c.glyph == " " and c.bg == 0 and not c.blink for row in model.cells[kept:] for c in row)
            failures.check(kept > 0 and blank_below and model.cursor[1] < max(kept, 1),
                           "page of %s does not end with the screen (%d of %d rows)" % (what, kept, page_rows))
            every = convert(arguments.converter, ["--canvas", "all"] + common).stdout
            failures.check(every.endswith(page), "all of %s does not end with its page" % what)


SAUCE = struct.Struct("<5s2s35s20s20s8sIBBHHHHBB22s")


def split_sauce(data):
    """The data before the byte 26 and the record's fields."""
    record = SAUCE.unpack(data[-128:])
    return data[:-129], data[-129], record


# The bytes an ANSI reader acts on or stops at, and the glyph written for each.
ANS_NEAREST = {0: 0x20, 7: 0xF9, 8: 0xDB, 9: ord("o"), 10: 0xDB, 12: ord("+"), 13: 14, 26: 16, 27: 17}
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
            failures.check(record[5] == b" " * 8, "%s: a date the input did not have" % what)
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
    stripped = re.sub(rb"\x1b\[[0-9;]*m", b"", data).replace(b"\r\n", b"")
    failures.check(not re.search(rb"[\x00\x07-\x0a\x0c\x0d\x1a\x1b]", stripped),
                   "ans: a byte an ANSI reader acts on: %r" % sorted(set(re.findall(rb"[\x00\x07-\x0d\x1a\x1b]",
                                                                                     stripped))))

    with open(base + b".html", "rb") as f:
        page_bytes = f.read()
    page = page_of(page_bytes)
    failures.check(set(page.tags) <= {"html", "head", "meta", "title", "style", "body", "pre", "span"},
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
    found = {}
    for top, _, files in os.walk(folder):
        for name in files:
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
    out = os.path.join(folder, "out-pages")
    convert(arguments.converter, ["--split-pages", "-t", "html", "-O", out, pages])
    written = sorted(os.listdir(out))
    failures.check(written == ["pages.txt.p%03d.html" % n for n in (1, 2, 3)], "--split-pages wrote %r" % written)
    if written:
        with open(os.path.join(out, written[-1]), "rb") as f:
            last = page_of(f.read())
        failures.check("".join(c.glyph for c in last.rows[0]).rstrip() == "three", "the last page: %r" % last.rows[:1])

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
    """The RGB pixels of a screen of (character, attribute) cells drawn with
    the font `pixel`, 8 x 16 a cell, blinking cells shown, row by row."""
    pixels = []
    for cells in raw:
        for py in range(16):
            for character, attribute in cells:
                fg, bg = PC_RGB[attribute & 15], PC_RGB[(attribute >> 4) & 7]
                pixels.extend(fg if pixel(character, px, py) else bg for px in range(8))
    return pixels


def apng_frames(path):
    """(RGB pixels, duration in ms) of every frame of an animated PNG, and its loop count."""
    from PIL import Image
    image = Image.open(path)
    frames = []
    for index in range(getattr(image, "n_frames", 1)):
        image.seek(index)
        frames.append((list(image.convert("RGB").getdata()), image.info.get("duration")))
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
        failures.check(loop == 0, what + ": loop %r" % loop)
        if ms == 1:
            cleared = drawn_pixels(model_screen_bytes(arguments.model, columns, rows, before_clear, title=True), pixel)
            failures.check(any(frame == cleared for frame, _ in frames[:-1]),
                           what + ": no frame shows the page before the clear")

    # Blink: two frames of 460 ms, unless nothing blinks or --ice.
    blinking = write("blink.txt", b"@07@steady @8E@BLINK@07@ steady")
    steady = write("steady.txt", b"@1E@nothing blinks")
    out = os.path.join(folder, "blink")
    convert(converter, font + ["-t", "png,apng", "--canvas", "screen", "-O", out, blinking, steady])
    frames, loop = apng_frames(os.path.join(out, "blink.txt.apng"))
    failures.check([d for _, d in frames] == [460, 460] and loop == 0,
                   "blink: frames %r, loop %r" % ([d for _, d in frames], loop))
    if len(frames) == 2:
        differ = {i for i, (a, b) in enumerate(zip(frames[0][0], frames[1][0])) if a != b}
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
    failures.check(Image.open(thumb).size == (64, 64), "thumbnail: size %r" % (Image.open(thumb).size,))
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
        written = sorted(os.listdir(out)) if os.path.isdir(out) else []
        failures.check(written == made, "%s: wrote %r, not %r" % (name, written, made))

    # The bound holds over all of one input's outputs: the png fits, the html does not.
    png_size = len(convert(arguments.converter, font + ["-t", "png", lines]).stdout)
    refused("max-output", ["-t", "png,html", "--max-output", str(png_size + 1000)], [lines, small], "--max-output",
            ["lines.txt.png", "small.txt.html", "small.txt.png"])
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
    frames, _ = apng_frames(target)
    failures.check(len(frames) > 60 and all(duration > 0 for _, duration in frames),
                   "the replay's frames: %d" % len(frames))


PARTS = {"bounds": part_bounds, "one-model": part_one_model, "pictures": part_pictures, "round-trip": part_round_trip, "hostile": part_hostile,
         "batch": part_batch, "gallery": part_gallery}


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
