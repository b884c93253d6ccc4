#!/usr/bin/env python3
"""Reads the converter's pictures back with tools nobody here wrote.

  picture_check.py --tool PICTURE_TOOL --font PSF --rsvg RSVG_CONVERT
                   --examples DIR --part PART [--chromium CHROMIUM --node-modules DIR]

Parts:
  png           Pillow decodes the PNG: every cell holds the font's glyph in
                the cell's colours, in a 4-bit image with the PC palette and
                no chunk beyond IHDR, PLTE, IDAT and IEND, the same bytes
                every time.
  svg-rsvg      rsvg-convert renders the SVG pixel for pixel as the PNG.
  svg-text      an XML parser reads the SVG: only drawing elements, no
                script or outside reference, the title and every cell's
                glyph as text, blinking paths only where cells blink.
  svg-chromium  headless chromium (prefers-reduced-motion: reduce, device
                scale 1) renders the SVG pixel for pixel as the PNG, makes
                no request, blinks only without reduced motion, for at most
                5 s, and selecting everything gives every row's glyphs.
  svg-geometry  rsvg-convert renders the SVG with the ninth column, with
                transparent backgrounds and scaled, pixel for pixel (RGBA)
                as this file's own raster; the dos aspect and the scale are
                the root's size over the unstretched viewBox.

The font is read here from the PSF file itself, and the palette and the
code page 437 glyphs are this file's own tables.
"""
import argparse
import gzip
import json
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib

from PIL import Image

PALETTE = [bytes.fromhex(colour) for colour in (
    "000000 0000AA 00AA00 00AAAA AA0000 AA00AA AA5500 AAAAAA "
    "555555 5555FF 55FF55 55FFFF FF5555 FF55FF FFFF55 FFFFFF").split()]

CONTROL_GLYPHS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyph(byte):
    if byte in (0, 32, 255):
        return " "
    if byte < 32:
        return CONTROL_GLYPHS[byte - 1]
    if byte == 0x7F:
        return "⌂"
    return bytes([byte]).decode("cp437")


class Font:
    """A PSF1 or PSF2 font, plain or gzip."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] == b"\x1f\x8b":
            data = gzip.decompress(data)
        if data[:2] == b"\x36\x04":
            self.width, self.height, offset = 8, data[3], 4
        elif data[:4] == b"\x72\xb5\x4a\x86":
            _, offset, _, count, size, self.height, self.width = struct.unpack("<7I", data[4:32])
            assert count >= 256 and size == self.height * ((self.width + 7) // 8)
        else:
            raise ValueError(path + " is no PSF font")
        self.row_bytes = (self.width + 7) // 8
        self.rows = []  # glyph -> rows -> tuple of pixels set
        for g in range(256):
            glyph_rows = []
            for y in range(self.height):
                at = offset + (g * self.height + y) * self.row_bytes
                bits = int.from_bytes(data[at:at + self.row_bytes], "big")
                shift = self.row_bytes * 8 - 1
                glyph_rows.append(tuple((bits >> (shift - x)) & 1 == 1 for x in range(self.width)))
            self.rows.append(glyph_rows)


def write_psf2(path, width, height, seed):
    """A font of random glyphs, for sizes the VGA font does not have."""
    rng = random.Random(seed)
    row_bytes = (width + 7) // 8
    header = b"\x72\xb5\x4a\x86" + struct.pack("<7I", 0, 32, 0, 256, height * row_bytes, height, width)
    with open(path, "wb") as f:
        f.write(header + bytes(rng.randrange(256) for _ in range(256 * height * row_bytes)))


class Canvas:
    def __init__(self, columns, rows, cells):
        self.columns, self.rows, self.cells = columns, rows, cells  # cells: rows of (byte, attribute)

    def text(self):
        lines = ["%d %d 0 0 0 0" % (self.columns, self.rows)]
        lines += [" ".join("%02x:%02x" % cell for cell in row) for row in self.cells]
        return "\n".join(lines) + "\n"

    def blinks(self, ice):
        return not ice and any(a & 0x80 for row in self.cells for _, a in row)


def random_canvas(columns, rows, seed):
    rng = random.Random(seed)
    return Canvas(columns, rows, [[(rng.randrange(256), rng.randrange(256)) for _ in range(columns)]
                                  for _ in range(rows)])


def every_attribute_canvas(columns):
    """Row r in attribute r; every byte in `columns` attributes."""
    return Canvas(columns, 256, [[((c * (256 // columns) + r) & 255, r) for c in range(columns)] for r in range(256)])


def colours(attribute, ice):
    background = (attribute >> 4) & 7
    if ice and attribute & 0x80:
        background += 8
    return attribute & 15, background  # a blinking cell in its shown phase


def expected_indices(canvas, font, ice):
    """The picture as palette indices, one byte a pixel, row by row."""
    cells = canvas.cells if canvas.rows and canvas.columns else [[(32, 0x07)]]
    lines = []
    cache = {}
    for row in cells:
        for y in range(font.height):
            parts = []
            for byte, attribute in row:
                key = (byte, attribute, y)
                if key not in cache:
                    fg, bg = colours(attribute, ice)
                    cache[key] = bytes(fg if on else bg for on in font.rows[byte][y])
                parts.append(cache[key])
            lines.append(b"".join(parts))
    return b"".join(lines)


def indices_to_rgb(indices):
    return b"".join(PALETTE[i] for i in indices)


class Tool:
    def __init__(self, args, scratch):
        self.args, self.scratch, self.count = args, scratch, 0

    def path(self, suffix):
        self.count += 1
        return os.path.join(self.scratch, "picture%d.%s" % (self.count, suffix))

    def draw(self, fmt, canvas=None, run=None, font=None, ice=False, title=None):
        """Writes the canvas (or the screen a run of an example leaves) and returns the file's path."""
        out = self.path(fmt)
        command = [self.args.tool, "--font", font or self.args.font]
        if ice:
            command.append("--ice")
        if title is not None:
            command += [b"--title", title]
        command += [fmt, out]
        stdin = None
        if canvas is not None:
            command += ["--canvas", "-"]
            stdin = canvas.text().encode()
        else:
            command += ["--run"] + [str(n) for n in run]
        subprocess.run(command, input=stdin, check=True)
        return out


def png_chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    at, chunks = 8, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert crc == zlib.crc32(kind + body), "bad CRC in " + kind.decode()
        chunks.append((kind, body))
        at += 12 + length
    return chunks


def check_png(tool, name, canvas, font_path, ice=False):
    font = Font(font_path)
    path = tool.draw("png", canvas, font=font_path, ice=ice)
    with open(path, "rb") as f:
        data = f.read()
    chunks = png_chunks(data)
    kinds = [kind for kind, _ in chunks]
    assert kinds[:2] == [b"IHDR", b"PLTE"] and kinds[-1] == b"IEND", (name, kinds)
    assert set(kinds[2:-1]) == {b"IDAT"}, (name, kinds)
    empty = canvas.columns == 0 or canvas.rows == 0
    width = (1 if empty else canvas.columns) * font.width
    height = (1 if empty else canvas.rows) * font.height
    assert chunks[0][1] == struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0), name
    assert chunks[1][1] == b"".join(PALETTE), name
    image = Image.open(path)
    assert image.mode == "P" and image.size == (width, height), (name, image.mode, image.size)
    assert bytes(image.getpalette()[:48]) == b"".join(PALETTE), name
    got = image.tobytes()
    want = expected_indices(canvas, font, ice)
    if got != want:
        first = next(i for i in range(len(want)) if got[i] != want[i])
        x, y = first % width, first // width
        raise AssertionError("%s: cell %d,%d (pixel %d,%d) is %d, not %d" % (
            name, x // font.width, y // font.height, x, y, got[first], want[first]))
    again = tool.draw("png", canvas, font=font_path, ice=ice)
    with open(again, "rb") as f:
        assert f.read() == data, name + ": a second run wrote other bytes"
    return len(kinds) - 3


def part_png(args, tool):
    odd = os.path.join(tool.scratch, "odd5x7.psf")
    write_psf2(odd, 5, 7, 1)
    wide = os.path.join(tool.scratch, "wide12x10.psf")
    write_psf2(wide, 12, 10, 2)
    cases = [
        ("every byte in every attribute", every_attribute_canvas(64), args.font, False),
        ("every byte in every attribute, ice", every_attribute_canvas(64), args.font, True),
        ("random cells", random_canvas(80, 25, 3), args.font, False),
        ("odd picture width", random_canvas(3, 4, 4), odd, False),
        ("two bytes a glyph row", random_canvas(7, 5, 5), wide, True),
        ("no cells", Canvas(0, 0, []), args.font, False),
        ("no rows", Canvas(5, 0, []), args.font, False),
    ]
    for name, canvas, font, ice in cases:
        check_png(tool, name, canvas, font, ice)
    tall = check_png(tool, "tall", random_canvas(40, 700, 6), args.font)
    assert tall >= 2, "a tall canvas fitted in %d IDAT chunk" % tall


def rendered_rgb(path, size):
    image = Image.open(path)
    assert image.size == size, (path, image.size, size)
    if image.mode == "RGBA":
        alpha = image.getchannel("A")
        assert alpha.getextrema() == (255, 255), path + ": not opaque everywhere"
    return image.convert("RGB").tobytes()


def compare_with_png(name, png_path, rendered_path):
    png = Image.open(png_path)
    want = png.convert("RGB").tobytes()
    got = rendered_rgb(rendered_path, png.size)
    if got != want:
        width = png.size[0]
        first = next(i for i in range(0, len(want), 3) if got[i:i + 3] != want[i:i + 3]) // 3
        raise AssertionError("%s: pixel %d,%d is %s, the PNG's %s" % (
            name, first % width, first // width, got[first * 3:first * 3 + 3].hex(),
            want[first * 3:first * 3 + 3].hex()))


def picture_cases(args, tool):
    """Pairs of SVG and PNG of the same canvas: (name, svg, png, blinks,
    canvas), canvas None for the screen a run of an example leaves."""
    odd = os.path.join(tool.scratch, "odd5x7.psf")
    write_psf2(odd, 5, 7, 1)
    cases = [
        ("every byte in every attribute", dict(canvas=every_attribute_canvas(32)), True),
        ("every byte in every attribute, ice", dict(canvas=every_attribute_canvas(32), ice=True), False),
        ("odd picture width", dict(canvas=random_canvas(3, 4, 4), font=odd), True),
        ("no rows", dict(canvas=Canvas(5, 0, [])), False),
    ]
    for example in sorted(os.listdir(args.examples)):
        cases.append((example, dict(run=(80, 25, os.path.join(args.examples, example))), None))
    for name, options, blinks in cases:
        yield name, tool.draw("svg", **options), tool.draw("png", **options), blinks, options.get("canvas")


def part_svg_rsvg(args, tool):
    for name, svg, png, _, _ in picture_cases(args, tool):
        rendered = svg + ".rsvg.png"
        subprocess.run([args.rsvg, "-o", rendered, svg], check=True)
        compare_with_png(name, png, rendered)


def part_svg_chromium(args, tool):
    cases = list(picture_cases(args, tool))
    jobs = []
    for name, svg, png, _, _ in cases:
        width, height = Image.open(png).size
        jobs.append({"svg": svg, "png": svg + ".chromium.png", "width": width, "height": height})
    jobs_file = os.path.join(tool.scratch, "jobs.json")
    with open(jobs_file, "w") as f:
        json.dump(jobs, f)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "render_svg.cjs")
    output = subprocess.run(["node", script, args.node_modules, args.chromium, jobs_file],
                            check=True, stdout=subprocess.PIPE, text=True).stdout
    results = json.loads(output)
    for (name, _, png, blinks, canvas), job, result in zip(cases, jobs, results):
        compare_with_png(name, png, job["png"])
        assert result["requests"] == [], (name, result["requests"])
        assert result["scripts"] == 0, name
        assert result["animations"]["reduce"]["count"] == 0, (name, result["animations"])
        moving = result["animations"]["no-preference"]
        if blinks is not None:
            assert (moving["count"] > 0) == blinks, (name, moving)
        assert moving["longest"] <= 5000, (name, moving)
        if canvas is not None and canvas.rows:
            # The browser leaves out rows of blanks and the blanks around a row's text.
            want = [line.strip() for line in ("".join(glyph(b) for b, _ in row) for row in canvas.cells)]
            got = [line.strip() for line in result["selected"].split("\n")]
            assert [w for w in want if w] == [g for g in got if g], (name, result["selected"][:200])


def shown_name(raw):
    """A name as the program's messages show it: printable ASCII but the
    backslash, and whole UTF-8 sequences of printable code points from
    U+00A0 up, as themselves; every other byte as \\xHH."""
    out, i = [], 0
    while i < len(raw):
        byte = raw[i]
        if 0x20 <= byte < 0x7F and byte != 0x5C:
            out.append(chr(byte))
            i += 1
            continue
        for length in (4, 3, 2):
            try:
                text = raw[i:i + length].decode("utf-8")
            except UnicodeDecodeError:
                continue
            if len(text) == 1 and ord(text) >= 0xA0:
                out.append(text)
                i += length
                break
        else:
            out.append("\\x%02x" % byte)
            i += 1
    return "".join(out)


def xml_title(raw):
    """The title as the SVG holds it: shown as names are, with the two
    noncharacters that XML forbids as U+FFFD."""
    return shown_name(raw).replace("\ufffe", "\ufffd").replace("\uffff", "\ufffd")


SVG = "{http://www.w3.org/2000/svg}"
DRAWING = {"svg", "title", "style", "g", "rect", "path", "text"}


def check_svg_text(name, path, canvas, title, ice):
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("utf-8")
    assert not re.search(r"[\x00-\x08\x0b-\x1f\x7f]", text), name + ": control bytes in the file"
    root = ElementTree.fromstring(data)
    assert root.tag == SVG + "svg", name
    for element in root.iter():
        assert element.tag.startswith(SVG) and element.tag[len(SVG):] in DRAWING, (name, element.tag)
        for attribute in element.attrib:
            local = attribute.split("}")[-1]
            assert not local.lower().startswith("on") and local != "href", (name, attribute)
    style = "".join(root.find(SVG + "style").itertext())
    assert "url(" not in style and "@import" not in style, name
    assert (root.find(SVG + "title").text or "") == xml_title(title), (name, root.find(SVG + "title").text)
    layer = [g for g in root.findall(SVG + "g") if g.get("class") == "text"]
    assert len(layer) == 1, name
    rows = layer[0].findall(SVG + "text")
    assert len(rows) == canvas.rows, name
    for r, (row, element) in enumerate(zip(canvas.cells, rows)):
        assert element.text == "".join(glyph(byte) for byte, _ in row), (name, r, element.text)
        assert element.get("x").split() == [str(8 * c) for c in range(canvas.columns)], (name, r)
    blinking = [p for p in root.iter(SVG + "path") if p.get("class") == "blink"]
    assert bool(blinking) == canvas.blinks(ice), name


def part_svg_text(args, tool):
    every_byte = Canvas(16, 16, [[(r * 16 + c, (r * 16 + c) ^ 0x5A) for c in range(16)] for r in range(16)])
    hostile_title = (b"<script>alert('x')</script> \"quoted\" & ]]> \x1b[31mred\x1b[0m \xc2\x9b6n "
                     b"\\back \xff\xfe broken \xef\xbf\xbe nonchar")
    cases = [
        ("every byte, hostile title", every_byte, hostile_title, False),
        ("every byte, ice", every_byte, b"ice", True),
        ("steady colours", Canvas(3, 1, [[(65, 0x07), (66, 0x1E), (67, 0x70)]]), b"", False),
    ]
    for name, canvas, title, ice in cases:
        check_svg_text(name, tool.draw("svg", canvas, title=title, ice=ice), canvas, title, ice)


def cell_on(font, byte, x, y):
    """The glyph's pixel, where x may be the ninth column: the eighth again
    for the line-drawing bytes C0h-DFh, background for every other byte."""
    if x < font.width:
        return font.rows[byte][y][x]
    return 0xC0 <= byte <= 0xDF and font.rows[byte][y][font.width - 1]


def expected_rgba(canvas, font, ice, ninth, transparent):
    """The picture as RGBA bytes, unstretched and unscaled; with
    `transparent` colour-0 backgrounds are clear."""
    cells = canvas.cells if canvas.rows and canvas.columns else [[(32, 0x07)]]
    width = font.width + (1 if ninth else 0)
    rgba = [colour + b"\xff" for colour in PALETTE]
    clear = b"\x00" * 4
    out = []
    for row in cells:
        for y in range(font.height):
            for byte, attribute in row:
                fg, bg = colours(attribute, ice)
                back = clear if transparent and bg == 0 else rgba[bg]
                out += [rgba[fg] if cell_on(font, byte, x, y) else back for x in range(width)]
    return b"".join(out)


def rendered_rgba(path):
    """The rendered pixels as RGBA, every clear pixel as 00000000."""
    image = Image.open(path).convert("RGBA")
    pixels = image.tobytes()
    clear = b"\x00" * 4
    return image.size, b"".join(pixels[i:i + 4] if pixels[i + 3] else clear for i in range(0, len(pixels), 4))


def draw_svg(tool, canvas, flags):
    out = tool.path("svg")
    command = [tool.args.tool, "--font", tool.args.font] + flags + ["svg", out, "--canvas", "-"]
    subprocess.run(command, input=canvas.text().encode(), check=True)
    return out


def part_svg_geometry(args, tool):
    font = Font(args.font)
    mixed = Canvas(3, 2, [[(0xC4, 0x1F), (0xDB, 0x00), (0xB3, 0x4E)], [(0xC0, 0x07), (65, 0x70), (0xDF, 0x8A)]])
    cases = [
        # name, canvas, ice, ninth column, transparent, scale
        ("every byte in every attribute, ninth column", every_attribute_canvas(32), False, True, False, 1),
        ("every byte in every attribute, ninth column, transparent", every_attribute_canvas(32), False, True, True, 1),
        ("transparent, ice", random_canvas(20, 6, 7), True, False, True, 1),
        ("transparent, no colour-0 background", Canvas(2, 1, [[(65, 0x1F), (66, 0x1E)]]), False, False, True, 1),
        ("no rows, transparent", Canvas(5, 0, []), False, True, True, 1),
        ("ninth column, scale 2", mixed, False, True, True, 2),
    ]
    for name, canvas, ice, ninth, transparent, scale in cases:
        flags = (["--ice"] if ice else []) + (["--ninth-column"] if ninth else []) + \
                (["--transparent"] if transparent else []) + ["--scale", str(scale)]
        svg = draw_svg(tool, canvas, flags)
        rendered = svg + ".rsvg.png"
        subprocess.run([args.rsvg, "-o", rendered, svg], check=True)
        rows = canvas.rows if canvas.rows and canvas.columns else 1
        columns = canvas.columns if canvas.rows and canvas.columns else 1
        width, height = columns * (font.width + (1 if ninth else 0)), rows * font.height
        want = Image.frombytes("RGBA", (width, height), expected_rgba(canvas, font, ice, ninth, transparent))
        want = want.resize((width * scale, height * scale), Image.NEAREST).tobytes()
        size, got = rendered_rgba(rendered)
        assert size == (width * scale, height * scale), (name, size)
        if got != want:
            first = next(i for i in range(0, len(want), 4) if got[i:i + 4] != want[i:i + 4]) // 4
            x, y = first % size[0] // scale, first // size[0] // scale
            raise AssertionError("%s: pixel %d,%d is %s, not %s" % (
                name, x, y, got[first * 4:first * 4 + 4].hex(), want[first * 4:first * 4 + 4].hex()))
        if scale == 1 and ninth and canvas.rows:
            texts = ElementTree.parse(svg).getroot().find(SVG + "g[@class='text']").findall(SVG + "text")
            assert [t.get("x").split() for t in texts] == [[str(9 * c) for c in range(canvas.columns)]] * rows, name

    # The dos aspect stretches 400 lines to the height of 640 (or 720)
    # columns on 4:3, rounded up, and scales after; the viewBox stays.
    for ninth, stretch, scale in ((True, (27, 20), 2), (False, (6, 5), 3)):
        flags = (["--ninth-column"] if ninth else []) + ["--aspect-dos", "--scale", str(scale)]
        root = ElementTree.parse(draw_svg(tool, mixed, flags)).getroot()
        width, height = 3 * (font.width + (1 if ninth else 0)), 2 * font.height
        stretched = -(-height * stretch[0] // stretch[1])
        got = (root.get("width"), root.get("height"), root.get("viewBox"), root.get("preserveAspectRatio"))
        assert got == (str(width * scale), str(stretched * scale), "0 0 %d %d" % (width, height), "none"), (ninth, got)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--font", required=True)
    parser.add_argument("--rsvg", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--part", required=True, choices=["png", "svg-rsvg", "svg-text", "svg-chromium",
                                                           "svg-geometry"])
    parser.add_argument("--chromium")
    parser.add_argument("--node-modules")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        tool = Tool(args, scratch)
        {"png": part_png, "svg-rsvg": part_svg_rsvg, "svg-text": part_svg_text,
         "svg-chromium": part_svg_chromium,
         "svg-geometry": part_svg_geometry}[args.part](args, tool)
    print("ok:", args.part)


if __name__ == "__main__":
    sys.exit(main())
