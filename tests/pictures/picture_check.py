#!/usr/bin/env python3
"""Reads the converter's pictures back with tools nobody here wrote.

  picture_check.py --tool PICTURE_TOOL --font PSF --rsvg RSVG_CONVERT
                   --examples DIR --part PART [--chromium CHROMIUM --node-modules DIR]

Parts:
  png           Pillow decodes the PNG: every cell holds the font's glyph in
                the cell's colours, in a 4-bit image with the PC palette and
                no chunk beyond IHDR, PLTE, IDAT and IEND, the same bytes
                every time.
  geometry      the same against the options: the ninth column for every
                byte, the dos aspect's repeated rows, the scale, transparent
                colour-0 backgrounds (a 17th palette entry with alpha 0),
                blinking cells hidden.
  apng          Pillow reads the blinking APNG: 5 plays of three frames,
                230 ms shown, 460 ms hidden and 230 ms shown, the last two
                only over the blinking cells; a canvas
                that does not blink gives the PNG's bytes; frames with long
                delays and frames that change nothing add up exactly.
  thumbnail     Pillow reads the thumbnail: within 1 of an area-weighted box
                filter of the top-left square of the decoded PNG.
  thumbnail-top the same for the whole width at a gallery's one scale, cut
                at the width times the ratio.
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
import itertools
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


class Look:
    """The picture options, as the tool's flags name them."""

    def __init__(self, ice=False, transparent=False, ninth=False, dos=False, scale=1, hidden=False):
        self.ice, self.transparent, self.ninth, self.dos, self.scale, self.hidden = (
            ice, transparent, ninth, dos, scale, hidden)

    def flags(self):
        named = [("--ice", self.ice), ("--transparent", self.transparent), ("--ninth-column", self.ninth),
                 ("--aspect-dos", self.dos), ("--hidden", self.hidden)]
        return [flag for flag, on in named if on] + (["--scale", str(self.scale)] if self.scale != 1 else [])

    def cell_width(self, font):
        return font.width + (1 if self.ninth else 0)

    def stretch(self, font):
        if not self.dos:
            return 1, 1
        return (27, 20) if self.cell_width(font) == 9 else (6, 5)


TRANSPARENT = 16


def colours(attribute, look):
    """Foreground and background palette indices of a cell as drawn."""
    background = (attribute >> 4) & 7
    if look.ice and attribute & 0x80:
        background += 8
    blinking = attribute & 0x80 and not look.ice
    if look.transparent and background == 0:
        background = TRANSPARENT
    foreground = background if blinking and look.hidden else attribute & 15
    return foreground, background


def glyph_row(font, byte, y, ninth):
    row = font.rows[byte][y]
    if ninth:
        row += (row[-1] if 0xC0 <= byte <= 0xDF else False,)
    return row


def expected_indices(canvas, font, look):
    """The picture as palette indices, one byte a pixel, row by row, with
    the look's geometry: a stretched row y shows row y * den // num."""
    cells = canvas.cells if canvas.rows and canvas.columns else [[(32, 0x07)]]
    lines = []
    masks = {}  # (byte, y): the glyph's row as bytes 0 (off) and 1 (on)
    pens = {}  # attribute: a table that turns 0 into the background, 1 into the foreground
    for row in cells:
        for y in range(font.height):
            parts = []
            for byte, attribute in row:
                mask = masks.get((byte, y))
                if mask is None:
                    mask = masks[(byte, y)] = bytes(glyph_row(font, byte, y, look.ninth))
                pen = pens.get(attribute)
                if pen is None:
                    fg, bg = colours(attribute, look)
                    pen = pens[attribute] = bytes([bg, fg]) + bytes(254)
                parts.append(mask.translate(pen))
            lines.append(b"".join(parts))
    num, den = look.stretch(font)
    height = -(-len(lines) * num // den)
    stretched = [lines[y * den // num] for y in range(height)]
    n = look.scale
    if n > 1:  # each pixel n times across, each line n times down
        stretched = [bytes(itertools.chain.from_iterable(zip(*[line] * n))) for line in stretched]
    return b"".join(line * n for line in stretched)


def expected_size(canvas, font, look):
    empty = canvas.columns == 0 or canvas.rows == 0
    num, den = look.stretch(font)
    height = -(-(1 if empty else canvas.rows) * font.height * num // den)
    return (1 if empty else canvas.columns) * look.cell_width(font) * look.scale, height * look.scale


def indices_to_rgb(indices):
    return b"".join(PALETTE[i] for i in indices)


def indices_to_rgba(indices):
    return b"".join(b"\0\0\0\0" if i == TRANSPARENT else PALETTE[i] + b"\xff" for i in indices)


class Tool:
    def __init__(self, args, scratch):
        self.args, self.scratch, self.count = args, scratch, 0

    def path(self, suffix):
        self.count += 1
        return os.path.join(self.scratch, "picture%d.%s" % (self.count, suffix))

    def draw(self, fmt, canvas=None, run=None, font=None, ice=False, title=None, look=None, extra=()):
        """Writes the canvas (or the screen a run of an example leaves) and returns the file's path."""
        out = self.path("png" if fmt in ("apng", "thumbnail") else fmt)
        command = [self.args.tool, "--font", font or self.args.font] + list(extra)
        command += (look or Look(ice=ice)).flags()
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


def first_difference(name, got, want, width, cell):
    """Raises with the first pixel where `got` is not `want` (one value a pixel)."""
    if got != want:
        assert len(got) == len(want), (name, len(got), len(want))
        first = next(i for i in range(len(want)) if got[i] != want[i])
        x, y = first % width, first // width
        raise AssertionError("%s: pixel %d,%d (column %d) is %d, not %d" % (
            name, x, y, x // cell, got[first], want[first]))


def check_png(tool, name, canvas, font_path, look=None):
    """Draws the canvas as PNG in `look` and holds it against the reference;
    returns the file's bytes and how many IDAT chunks it has."""
    look = look or Look()
    font = Font(font_path)
    path = tool.draw("png", canvas, font=font_path, look=look)
    with open(path, "rb") as f:
        data = f.read()
    chunks = png_chunks(data)
    kinds = [kind for kind, _ in chunks]
    head = [b"IHDR", b"PLTE", b"tRNS"] if look.transparent else [b"IHDR", b"PLTE"]
    assert kinds[:len(head)] == head and kinds[-1] == b"IEND", (name, kinds)
    assert set(kinds[len(head):-1]) == {b"IDAT"}, (name, kinds)
    width, height = expected_size(canvas, font, look)
    depth = 8 if look.transparent else 4
    assert chunks[0][1] == struct.pack(">IIBBBBB", width, height, depth, 3, 0, 0, 0), name
    palette = b"".join(PALETTE) + (b"\0\0\0" if look.transparent else b"")
    assert chunks[1][1] == palette, name
    if look.transparent:
        assert chunks[2][1] == b"\xff" * 16 + b"\0", name
    image = Image.open(path)
    assert image.mode == "P" and image.size == (width, height), (name, image.mode, image.size)
    want = expected_indices(canvas, font, look)
    first_difference(name, image.tobytes(), want, width, look.cell_width(font) * look.scale)
    if look.transparent:
        alpha = image.convert("RGBA").getchannel("A").tobytes()
        first_difference(name + " (alpha)", alpha, bytes(0 if i == TRANSPARENT else 255 for i in want), width,
                         look.cell_width(font) * look.scale)
    again = tool.draw("png", canvas, font=font_path, look=look)
    with open(again, "rb") as f:
        assert f.read() == data, name + ": a second run wrote other bytes"
    return data, len(kinds) - len(head) - 1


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
        check_png(tool, name, canvas, font, Look(ice=ice))
    # Beyond the 2 MiB of rows the writer gathers, they go on as a stream.
    _, tall = check_png(tool, "tall", random_canvas(40, 700, 6), args.font)
    assert tall >= 2, "a tall canvas fitted in %d IDAT chunk" % tall
    _, taller = check_png(tool, "taller than the rows gathered", random_canvas(40, 1000, 7), args.font)
    assert taller >= 2, "a taller canvas fitted in %d IDAT chunk" % taller


def part_geometry(args, tool):
    odd = os.path.join(tool.scratch, "odd5x7.psf")
    write_psf2(odd, 5, 7, 7)
    wide = os.path.join(tool.scratch, "wide12x10.psf")
    write_psf2(wide, 12, 10, 8)
    black = Canvas(4, 2, [[(0xDB, 0x00), (0x41, 0x07), (0x41, 0x10), (0xDB, 0x80)],
                          [(0xC4, 0x70), (0x20, 0x00), (0xDB, 0x0F), (0x41, 0x88)]])
    cases = [
        ("every byte, ninth column", every_attribute_canvas(64), args.font, Look(ninth=True)),
        ("aspect dos", random_canvas(20, 7, 11), args.font, Look(dos=True)),
        ("ninth column, aspect dos", random_canvas(9, 3, 12), args.font, Look(ninth=True, dos=True)),
        ("scale 3", random_canvas(6, 4, 13), args.font, Look(scale=3)),
        ("every option, ice", random_canvas(7, 3, 14), args.font,
         Look(ice=True, transparent=True, ninth=True, dos=True, scale=2)),
        ("black and transparent", black, args.font, Look(transparent=True)),
        ("black and transparent, hidden", black, args.font, Look(transparent=True, hidden=True)),
        ("transparent random cells", random_canvas(30, 10, 15), args.font, Look(transparent=True)),
        ("hidden", random_canvas(30, 10, 16), args.font, Look(hidden=True)),
        ("hidden, ice", random_canvas(30, 10, 16), args.font, Look(hidden=True, ice=True)),
        ("odd font, ninth column, aspect dos, scale 2", random_canvas(5, 4, 17), odd,
         Look(ninth=True, dos=True, scale=2)),
        ("two bytes a glyph row, ninth column, transparent", random_canvas(6, 3, 18), wide,
         Look(ninth=True, transparent=True)),
        ("no cells, every option", Canvas(0, 0, []), args.font,
         Look(transparent=True, ninth=True, dos=True, scale=3, hidden=True)),
    ]
    for name, canvas, font, look in cases:
        check_png(tool, name, canvas, font, look)
    # The sizes the geometry gives an 80 x 25 screen.
    screen = random_canvas(80, 25, 19)
    for look, size in [(Look(dos=True), (640, 480)), (Look(ninth=True, dos=True), (720, 540)),
                       (Look(ninth=True, scale=2), (1440, 800))]:
        assert Image.open(tool.draw("png", screen, look=look)).size == size, (look.flags(), size)


def cell_rect(canvas, font, look, cells):
    """The pixel rectangle (width, height, x, y) of a set of cells, on cell
    boundaries after the geometry."""
    num, den = look.stretch(font)
    cell = look.cell_width(font) * look.scale
    columns = [c for c, _ in cells]
    rows = [r for _, r in cells]
    top = -(-min(rows) * font.height * num // den) * look.scale
    bottom = -(-(max(rows) + 1) * font.height * num // den) * look.scale
    return ((max(columns) + 1 - min(columns)) * cell, bottom - top, min(columns) * cell, top)


def apng_controls(data):
    """The fcTL chunks as (width, height, x, y, delay ms), after checking
    the sequence numbers, acTL and the frames' dispose and blend."""
    chunks = png_chunks(data)
    kinds = [kind for kind, _ in chunks]
    assert kinds[0] == b"IHDR" and kinds[-1] == b"IEND", kinds
    assert kinds.index(b"acTL") < kinds.index(b"fcTL") < kinds.index(b"IDAT"), kinds
    sequence, controls = [], []
    for kind, body in chunks:
        if kind == b"fcTL":
            number, width, height, x, y, delay, den, dispose, blend = struct.unpack(">5I2H2B", body)
            assert (den, dispose, blend) == (1000, 0, 0), (den, dispose, blend)
            sequence.append(number)
            controls.append((width, height, x, y, delay))
        elif kind == b"fdAT":
            sequence.append(struct.unpack(">I", body[:4])[0])
    assert sequence == list(range(len(sequence))), sequence
    frames, plays = struct.unpack(">II", dict(chunks)[b"acTL"])
    assert frames == len(controls), (frames, len(controls))
    return controls, plays


def apng_frames(path):
    """What Pillow shows of each frame: (RGBA bytes, duration ms), and the loop count."""
    image = Image.open(path)
    frames = []
    for index in range(image.n_frames):
        image.seek(index)
        frames.append((image.convert("RGBA").tobytes(), image.info["duration"]))
    return frames, image.info.get("loop")


def part_apng(args, tool):
    font = Font(args.font)
    one = Canvas(5, 3, [[(0x41, 0x8E if (c, r) == (2, 1) else 0x07) for c in range(5)] for r in range(3)])
    blinking = [
        ("random cells", random_canvas(20, 6, 21), Look()),
        ("one blinking cell, PC geometry, transparent", one, Look(transparent=True, ninth=True, dos=True, scale=2)),
        ("random cells, PC geometry", random_canvas(9, 4, 22), Look(ninth=True, dos=True, scale=3)),
    ]
    for name, canvas, look in blinking:
        path = tool.draw("apng", canvas, look=look)
        with open(path, "rb") as f:
            controls, plays = apng_controls(f.read())
        width, height = expected_size(canvas, font, look)
        cells = [(c, r) for r, row in enumerate(canvas.cells) for c, (_, a) in enumerate(row) if a & 0x80]
        rect = cell_rect(canvas, font, look, cells)
        assert plays == 5 and controls == [(width, height, 0, 0, 230), rect + (460,), rect + (230,)], (
            name, plays, controls)
        frames, loop = apng_frames(path)
        assert loop == 5 and [duration for _, duration in frames] == [230, 460, 230], (name, loop)
        for (got, _), hidden in zip(frames, (False, True, False)):
            shown = Look(**{**vars(look), "hidden": hidden})
            want = indices_to_rgba(expected_indices(canvas, font, shown))
            first_difference("%s, hidden %s" % (name, hidden), got, want, width * 4, 4)
    steady = [
        ("no blinking cells", Canvas(10, 4, [[(b, a & 0x7F) for b, a in row] for row in random_canvas(10, 4, 23).cells]),
         Look(ninth=True)),
        ("blink bits under ice", random_canvas(10, 4, 24), Look(ice=True, transparent=True)),
    ]
    for name, canvas, look in steady:
        with open(tool.draw("apng", canvas, look=look), "rb") as a, open(tool.draw("png", canvas, look=look), "rb") as b:
            assert a.read() == b.read(), name + ": not the PNG's bytes"
    check_apng_frames(tool, font)


def check_apng_frames(tool, font):
    """Frames with long delays and frames that change nothing: the delays
    add up exactly, over frames of one pixel where one frame cannot hold them."""
    base = Canvas(6, 3, [[(b, a & 0x7F) for b, a in row] for row in random_canvas(6, 3, 25).cells])
    changed = Canvas(6, 3, [list(row) for row in base.cells])
    changed.cells[2][4] = (0x42, 0x1F)
    blinks = Canvas(6, 3, [list(row) for row in changed.cells])
    blinks.cells[0][1] = (0xDB, 0x8C)
    frames = [(base, False, 1000), (changed, False, 70000), (changed, False, 500), (blinks, False, 200000),
              (blinks, True, 300), (blinks, True, 65535)]
    arguments = []
    for index, (canvas, hidden, delay) in enumerate(frames):
        path = os.path.join(tool.scratch, "frame%d.txt" % index)
        with open(path, "w") as f:
            f.write(canvas.text())
        arguments.append("%d:%s%s" % (delay, "hidden:" if hidden else "", path))
    out = tool.path("png")
    subprocess.run([tool.args.tool, "--font", tool.args.font, "apng-frames", out] + arguments, check=True)
    width, height = expected_size(base, font, Look())
    whole = (width, height, 0, 0)
    pixel = (1, 1, 0, 0)
    want = [(base, False, whole, [1000]), (changed, False, cell_rect(base, font, Look(), [(4, 2)]), [65535, 4965]),
            (blinks, False, cell_rect(base, font, Look(), [(1, 0)]), [65535, 65535, 65535, 3395]),
            (blinks, True, cell_rect(base, font, Look(), [(1, 0)]), [65535, 300])]
    with open(out, "rb") as f:
        controls, _ = apng_controls(f.read())
    expected_controls, expected_frames = [], []
    for canvas, hidden, rect, delays in want:
        for index, delay in enumerate(delays):
            expected_controls.append((rect if index == 0 else pixel) + (delay,))
            expected_frames.append((indices_to_rgba(expected_indices(canvas, font, Look(hidden=hidden))), delay))
    assert controls == expected_controls, controls
    got, loop = apng_frames(out)
    assert loop == 0 and len(got) == len(expected_frames), (loop, len(got))
    for index, ((image, duration), (image_want, duration_want)) in enumerate(zip(got, expected_frames)):
        assert duration == duration_want, (index, duration, duration_want)
        first_difference("frame %d" % index, image, image_want, width * 4, 4)
    assert sum(duration for _, duration in got) == sum(delay for _, _, delay in frames)


def box_filter(rgba, width, side, size):
    """The top-left side x side square of an RGBA image, each output pixel
    the area-weighted mean of the pixels it covers, colours weighted by
    alpha; as RGBA floats."""
    size = min(size, side)

    def spans(i):
        low, high = i * side / size, (i + 1) * side / size
        return [(x, min(high, x + 1) - max(low, x)) for x in range(int(low), min(side, int(high) + 1))
                if min(high, x + 1) > max(low, x)]

    weights = [spans(i) for i in range(size)]
    area = (side / size) ** 2
    rows = []
    for y in range(side):
        line = rgba[y * width * 4:(y * width + side) * 4]
        across = []
        for spans_x in weights:
            sums = [0.0] * 4
            for x, w in spans_x:
                a = line[4 * x + 3] / 255
                for channel in range(3):
                    sums[channel] += w * a * line[4 * x + channel]
                sums[3] += w * a
            across.append(sums)
        rows.append(across)
    out = []
    for spans_y in weights:
        for i in range(size):
            sums = [sum(w * rows[y][i][channel] for y, w in spans_y) for channel in range(4)]
            alpha = sums[3] / area
            out.append([sums[c] / sums[3] if sums[3] else 0 for c in range(3)] + [255 * alpha])
    return out


def part_thumbnail(args, tool):
    font = Font(args.font)
    screen = random_canvas(80, 25, 31)
    cases = [
        ("a size that divides", screen, Look(), 100),
        ("a size that does not divide", screen, Look(), 64),
        ("taller than wide", random_canvas(10, 30, 32), Look(), 37),
        ("no larger than the size", random_canvas(3, 2, 33), Look(), 256),
        ("one pixel", random_canvas(4, 2, 34), Look(), 1),
        ("transparent, PC geometry", random_canvas(12, 5, 35), Look(transparent=True, ninth=True, dos=True, scale=2),
         50),
    ]
    for name, canvas, look, size in cases:
        path = tool.draw("thumbnail", canvas, look=look, extra=["--thumbnail-size", str(size)])
        with open(path, "rb") as f:
            data = f.read()
        width, height = expected_size(canvas, font, look)
        side = min(width, height)
        thumbnail = min(size, side)
        mode = "RGBA" if look.transparent else "RGB"
        header = png_chunks(data)[0]
        assert header == (b"IHDR", struct.pack(">IIBBBBB", thumbnail, thumbnail, 8, 6 if look.transparent else 2,
                                               0, 0, 0)), (name, header)
        image = Image.open(path)
        assert image.mode == mode and image.size == (thumbnail, thumbnail), (name, image.mode, image.size)
        picture = Image.open(tool.draw("png", canvas, look=look)).convert("RGBA").tobytes()
        want = box_filter(picture, width, side, size)
        got = image.convert("RGBA").tobytes()
        for index, pixel in enumerate(want):
            for channel in range(4 if look.transparent else 3):
                value = got[4 * index + channel]
                assert abs(value - pixel[channel]) <= 1, (name, index % thumbnail, index // thumbnail, channel,
                                                          value, pixel[channel])
        if side <= size:
            assert got == picture_square(picture, width, side), name + ": not the picture's own pixels"
        with open(tool.draw("thumbnail", canvas, look=look, extra=["--thumbnail-size", str(size)]), "rb") as f:
            assert f.read() == data, name + ": a second run wrote other bytes"


def box_filter_top(rgba, width, height, num, den, out_width, out_height):
    """The top of an RGBA image at the scale num / den, out_width x
    out_height pixels, each the area-weighted mean of the pixels it covers
    (alpha over the area covered: less than a whole pixel at the right and
    bottom edges), colours weighted by alpha; as RGBA floats."""
    from fractions import Fraction
    step = Fraction(den, num)

    def spans(i, limit):
        low, high = i * step, min((i + 1) * step, limit)
        return [(x, min(high, x + 1) - max(low, x)) for x in range(int(low), min(limit, int(high) + 1))
                if min(high, x + 1) > max(low, x)]

    across = [spans(i, width) for i in range(out_width)]
    out = []
    for j in range(out_height):
        down = spans(j, height)
        for spans_x in across:
            sums = [0.0] * 4
            covered = 0.0
            for y, wy in down:
                for x, wx in spans_x:
                    w = float(wx * wy)
                    at = 4 * (y * width + x)
                    a = rgba[at + 3] / 255
                    for channel in range(3):
                        sums[channel] += w * a * rgba[at + channel]
                    sums[3] += w * a
                    covered += w
            out.append([sums[c] / sums[3] if sums[3] else 0 for c in range(3)] + [255 * sums[3] / covered])
    return out


def part_thumbnail_top(args, tool):
    """Thumbnails of the whole width: one scale (width / the gallery's
    widest), cut at width x ratio."""
    font = Font(args.font)
    cases = [
        # name, canvas, look, width, widest, ratio
        ("80 x 25 at a quarter", random_canvas(80, 25, 41), Look(), 160, 0, 0.75),
        ("tall art, its top", random_canvas(80, 60, 42), Look(), 160, 0, 0.75),
        ("narrower art in a wider gallery", random_canvas(40, 10, 43), Look(), 160, 640, 0.75),
        ("a scale that does not divide", random_canvas(30, 9, 44), Look(), 70, 0, 2.0),
        ("transparent, PC geometry", random_canvas(12, 5, 45), Look(transparent=True, ninth=True, dos=True), 50, 0,
         0.5),
    ]
    for name, canvas, look, size, widest, ratio in cases:
        extra = ["--thumbnail-size", str(size), "--thumbnail-ratio", str(ratio), "--thumbnail-widest", str(widest)]
        image = Image.open(tool.draw("thumbnail", canvas, look=look, extra=extra))
        width, height = expected_size(canvas, font, look)
        den = max(widest, width)
        num = min(size, den)
        out_width = -(-width * num // den)
        out_height = min(-(-height * num // den), round(size * ratio))
        assert image.size == (out_width, out_height), (name, image.size, (out_width, out_height))
        picture = Image.open(tool.draw("png", canvas, look=look)).convert("RGBA").tobytes()
        want = box_filter_top(picture, width, height, num, den, out_width, out_height)
        got = image.convert("RGBA").tobytes()
        for index, pixel in enumerate(want):
            for channel in range(4 if look.transparent else 3):
                value = got[4 * index + channel]
                assert abs(value - pixel[channel]) <= 1, (name, index % out_width, index // out_width, channel,
                                                          value, pixel[channel])


def picture_square(rgba, width, side):
    return b"".join(rgba[y * width * 4:(y * width + side) * 4] for y in range(side))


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
            # Every row as it stands, blanks and blank rows included.
            want = ["".join(glyph(b) for b, _ in row) for row in canvas.cells]
            assert result["selected"].split("\n") == want, (name, result["selected"][:200])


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
DRAWING = {"svg", "title", "style", "defs", "marker", "use", "g", "rect", "path", "text"}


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
            assert not local.lower().startswith("on"), (name, attribute)
            # References stay inside the picture.
            assert local != "href" or element.attrib[attribute].startswith("#"), (name, attribute)
    style = "".join(root.find(SVG + "style").itertext())
    assert "url(" not in style and "@import" not in style, name
    assert (root.find(SVG + "title").text or "") == xml_title(title), (name, root.find(SVG + "title").text)
    layer = [g for g in root.findall(SVG + "g") if g.get("class") == "text"]
    assert len(layer) == 1, name
    rows = layer[0].findall(SVG + "text")
    assert len(rows) == canvas.rows, name
    for r, (row, element) in enumerate(zip(canvas.cells, rows)):
        assert element.text == "".join(glyph(byte) for byte, _ in row), (name, r, element.text)
        assert element.get("textLength") == str(8 * canvas.columns), (name, r)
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
                fg, bg = colours(attribute, Look(ice=ice))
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
            assert [t.get("textLength") for t in texts] == [str(9 * canvas.columns)] * rows, name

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
    parser.add_argument("--part", required=True, choices=["png", "geometry", "apng", "thumbnail", "thumbnail-top", "svg-rsvg",
                                                          "svg-text", "svg-chromium", "svg-geometry"])
    parser.add_argument("--chromium")
    parser.add_argument("--node-modules")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        tool = Tool(args, scratch)
        {"png": part_png, "geometry": part_geometry, "apng": part_apng, "thumbnail": part_thumbnail, "thumbnail-top": part_thumbnail_top,
         "svg-rsvg": part_svg_rsvg, "svg-text": part_svg_text, "svg-chromium": part_svg_chromium,
         "svg-geometry": part_svg_geometry}[args.part](args, tool)
    print("ok:", args.part)


if __name__ == "__main__":
    sys.exit(main())
