"""What a terminal cell shows, read from SGR parameters, and the same for a
cell of the model screen, so that the two can be compared.

A cell is a Cell(glyph, fg, bg, blink, bold): glyph a one-character string;
fg and bg a PC colour number (0-15 and 0-7) or DEFAULT, the terminal's own
colour; blink and bold as the terminal was told. A blank shows only its
background, so `seen` reduces it to that before any comparison.
"""
import functools
import subprocess
from collections import namedtuple

DEFAULT = "default"



@functools.lru_cache(maxsize=None)
def eight_colours(term):
    """True when terminfo gives `term` eight colours: a bright foreground is then drawn bold."""
    done = subprocess.run(["tput", "-T", term, "colors"], capture_output=True, text=True, timeout=30)
    return done.stdout.strip() == "8"

Cell = namedtuple("Cell", "glyph fg bg blink bold")

# ANSI colour n (SGR 30+n, 40+n, 90+n) is PC colour ANSI_TO_PC[n]: the ANSI
# order is black, red, green, yellow, blue, magenta, cyan, white.
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]

# The PC text palette, for 24-bit colour selections.
PC_RGB = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]

# Code page 437 below 0x20 (0x00 is a blank); 0x7F is the house; 0x80-0xFF
# are what Python's cp437 codec gives, with 0xFF (no-break space) a blank.
LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
BLANK_BYTES = (0x00, 0x20, 0xFF)


def glyph_of(byte):
    """The character a byte of the model screen shows as."""
    if byte in BLANK_BYTES:
        return " "
    if byte < 0x20:
        return LOW_GLYPHS[byte]
    if byte == 0x7F:
        return "⌂"
    if byte < 0x80:
        return chr(byte)
    return bytes([byte]).decode("cp437")


def model_cell(byte, attribute):
    """What a model cell (character byte, attribute byte) calls for."""
    return Cell(glyph_of(byte), attribute & 0x0F, (attribute >> 4) & 0x07, attribute >= 0x80, False)


def seen(cell, eight_colours=False):
    """The cell as a person sees it. On an eight-colour terminal bold is how
    a bright foreground is drawn, so it folds into the colour there; a blank
    shows only its background."""
    glyph, fg, bg, blink, bold = cell
    if glyph == " ":
        return Cell(" ", None, bg, False, False)
    if eight_colours and bold and fg != DEFAULT and fg < 8:
        return Cell(glyph, fg + 8, bg, blink, False)
    return cell


def describe(cell):
    if cell is None:
        return "(nothing)"
    glyph, fg, bg, blink, bold = cell
    parts = ["%r" % glyph]
    if fg is not None:
        parts.append("fg=%s" % fg)
    parts.append("bg=%s" % bg)
    if blink:
        parts.append("blink")
    if bold:
        parts.append("bold")
    return " ".join(parts)


class Pen:
    """The attributes SGR parameters select, kept as the terminal keeps them.
    Colours the PC palette cannot be are kept as text, so that they never
    compare equal to a model colour."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = DEFAULT
        self.bg = DEFAULT
        self.bold = False
        self.blink = False
        self.others = []  # attributes a renderer has no reason to send

    def copy(self):
        pen = Pen()
        pen.fg, pen.bg, pen.bold, pen.blink, pen.others = self.fg, self.bg, self.bold, self.blink, list(self.others)
        return pen

    def cell(self, glyph):
        bg = self.bg
        if self.others:
            bg = "%s+%s" % (bg, ",".join(self.others))
        return Cell(glyph, self.fg, bg, self.blink, self.bold)

    @staticmethod
    def _extended(parameters, i):
        """The colour of a 38/48 selection whose arguments start at i, and the next index."""
        if i < len(parameters) and parameters[i] == 5 and i + 1 < len(parameters):
            n = parameters[i + 1]
            colour = ANSI_TO_PC[n & 7] + (n & 8) if n < 16 else "256:%d" % n
            return colour, i + 2
        if i < len(parameters) and parameters[i] == 2 and i + 3 < len(parameters):
            rgb = tuple(parameters[i + 1:i + 4])
            colour = PC_RGB.index(rgb) if rgb in PC_RGB else "rgb:%02x%02x%02x" % rgb
            return colour, i + 4
        return "bad-extended", len(parameters)

    def apply(self, parameters):
        """Applies the parameters of one SGR sequence (an empty list is 0)."""
        parameters = list(parameters) or [0]
        i = 0
        while i < len(parameters):
            p = parameters[i]
            i += 1
            if p == 0:
                self.reset()
            elif p == 1:
                self.bold = True
            elif p == 5:
                self.blink = True
            elif p == 10:  # the primary font (ansi's sgr0): nothing to see
                pass
            elif p == 22:
                self.bold = False
            elif p == 25:
                self.blink = False
            elif 30 <= p <= 37:
                self.fg = ANSI_TO_PC[p - 30]
            elif 90 <= p <= 97:
                self.fg = ANSI_TO_PC[p - 90] + 8
            elif p == 39:
                self.fg = DEFAULT
            elif 40 <= p <= 47:
                self.bg = ANSI_TO_PC[p - 40]
            elif 100 <= p <= 107:
                self.bg = "bright-%d" % ANSI_TO_PC[p - 100]
            elif p == 49:
                self.bg = DEFAULT
            elif p in (38, 48):
                colour, i = self._extended(parameters, i)
                if p == 38:
                    self.fg = colour
                else:
                    self.bg = colour if colour == DEFAULT or (isinstance(colour, int) and colour < 8) \
                        else "bg:%s" % colour
            else:
                self.others.append(str(p))


def parse_parameters(text):
    """The numbers of a CSI parameter string ("1;;5" -> [1, 0, 5]); colons count as separators."""
    if text == "":
        return []
    return [int(part) if part.isdigit() else 0 for part in text.replace(":", ";").split(";")]


def compare(got, wanted, eight_colours=False):
    """The cells that differ, as (column, row, got, wanted) with both as seen.
    `got` and `wanted` are lists of rows of cells; a missing cell is None."""
    differences = []
    rows = max(len(got), len(wanted))
    for y in range(rows):
        got_row = got[y] if y < len(got) else []
        wanted_row = wanted[y] if y < len(wanted) else []
        for x in range(max(len(got_row), len(wanted_row))):
            a = got_row[x] if x < len(got_row) else None
            b = wanted_row[x] if x < len(wanted_row) else None
            a_seen = seen(a, eight_colours) if a is not None else None
            b_seen = seen(b, eight_colours) if b is not None else None
            if a_seen != b_seen:
                differences.append((x, y, a_seen, b_seen))
    return differences


def report(differences, got_name, wanted_name, limit=8):
    lines = ["%d cells differ" % len(differences)]
    for x, y, a, b in differences[:limit]:
        lines.append("  column %d row %d: %s %s, %s %s" % (x, y, got_name, describe(a), wanted_name, describe(b)))
    if len(differences) > limit:
        lines.append("  ...")
    return "\n".join(lines)


def picture(cells):
    """The glyphs of a screen as text, for a failure report."""
    return "\n".join("|" + "".join(c.glyph if c is not None else "?" for c in row) + "|" for row in cells)


def screen_problems(what, cells, cursor, wanted, wanted_cursor, eight_colours):
    """Failure texts for a screen and cursor that are not the wanted ones."""
    differences = compare(cells, wanted, eight_colours)
    problems = []
    if differences:
        problems.append("%s: %s\n  the terminal shows:\n%s\n  the model:\n%s" % (
            what, report(differences, "terminal", "model"), picture(cells), picture(wanted)))
    if cursor != wanted_cursor:
        problems.append("%s: cursor at %r, the model's at %r" % (what, cursor, wanted_cursor))
    return problems
