"""The inputs the screens are compared on. Each is a function of the
terminal's size, kept short: every byte costs the viewer 2 ms, and a whole
@-code costs the same as one byte."""

HEX = "0123456789ABCDEF"


def code(attribute):
    return b"@%c%c@" % (ord(HEX[attribute >> 4]), ord(HEX[attribute & 15]))


def every_attribute(columns, rows):
    """All 256 attributes, a glyph in each, sixteen to a line."""
    out = bytearray()
    for high in range(16):
        for low in range(16):
            out += code(high * 16 + low) + HEX[low].encode()
        out += code(0x07) + b"\r\n"
    return bytes(out)


def exact_width(columns, rows):
    """Lines as wide as the screen, and one short of it, each followed by CR LF."""
    return (code(0x1E) + b"w" * columns + b"\r\n" + code(0x4F) + b"after full\r\n" +
            code(0x2A) + b"v" * (columns - 1) + b"\r\n" + code(0x07) + b"after short\r\n")


def bottom_right(columns, rows):
    """Down to the bottom row, then a byte into its last cell: the screen
    scrolls at once, in the colours of that byte."""
    return (b"\n" * (rows - 2) + code(0x5F) + b"b" * (columns - 1) + code(0x3E) + b"Z" +
            code(0x4E) + b"z")


def scrolling(columns, rows):
    """More lines than the screen has, each in its own background, some ended
    by a line feed alone; the colour changes right before the line feed."""
    out = bytearray()
    for n in range(rows + 3):
        out += code(((n % 8) << 4) | 0x0F) + b"%d" % n + code((((n + 3) % 8) << 4) | 0x0E)
        out += b"\n" if n % 3 == 1 else b"\r\n"
    return bytes(out)


def clear_after_text(columns, rows):
    """Coloured text, a clear in colours the terminal's pen was not left in,
    text, and a clear as the very last thing."""
    return (code(0x1E) + b"text on blue\r\n" + code(0x4F) + b"red" + code(0x5E) + b"@0LS@" +
            code(0x2F) + b"after\r\n" + code(0x6E) + b"x" + code(0x3A) + b"@7ls@")


def controls(columns, rows):
    """Backspace, bell, carriage return and line feed, also at the edges."""
    return (code(0x1F) + b"abc\bX\r\n" +             # BS then a glyph over it
            b"\b\bstart\r\n" +                       # BS at the left edge stays
            b"bell\x07\x07!\r\n" +                   # BEL shows nothing
            b"hello\rJ\r\n" +                        # CR goes back to the left edge
            b"stair\ncase\r\n" +                     # LF alone keeps the column
            b"w" * columns + b"\bZ\r\n" +            # BS after a full line: the wrap was at once
            b"v" * (columns - 1) + b"\bY\r\n" +      # BS in the last column
            b"\r\r\n\n" + code(0x07) + b"end")


def all_bytes(columns, rows):
    """Every byte value, sixteen to a line; 26 last, which ends the input."""
    out = bytearray()
    for high in range(16):
        out += bytes(b for b in range(high * 16, high * 16 + 16) if b != 26)
        out += b"\r\n"
    return bytes(out) + b"\x1a" + b"not shown"


def escapes(columns, rows):
    """Terminal control sequences as text: they show as glyphs and change
    nothing on the terminal but the cells they fill."""
    return (code(0x1E) + b"before\r\n" +
            b"\x1b[2J\x1b]0;title\x07\x1b[?1049h\x1b[31m\x1bc\x1b(0lqk\x0e\x1b#8\x1b[5;5H\x1b[?25l\r\n" +
            b"\x9b2J\x9d0;t\x9c\x90q\x9c\x84\x85\x8d\x8e\x8f\x1b7\x1b8\x1b[6n\x05\r\n" +
            b"after")


def empty(columns, rows):
    return b""


# name: the input for a terminal of columns x rows, or None for a file that does not exist
CASES = {
    "every-attribute": every_attribute,
    "exact-width": exact_width,
    "bottom-right": bottom_right,
    "scrolling": scrolling,
    "clear-after-text": clear_after_text,
    "controls": controls,
    "all-bytes": all_bytes,
    "escapes": escapes,
    "empty": empty,
    "missing-file": None,  # no such file: the exit status is 1
}

SIZES = [(80, 25), (40, 25), (132, 50), (30, 8)]
