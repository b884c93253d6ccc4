"""A small reader of the bytes tmux sends an attached client when it redraws
it: cursor moves, erases, SGR and text, with deferred wrap. It is not a
terminal emulator for programs: any sequence that changes cells in a way it
does not know (insert, delete, scroll, repeat) is an error, so that a
reading is never silently wrong.
"""
from cells import Cell, DEFAULT, Pen, parse_parameters


class UnknownSequence(Exception):
    pass


class Truncated(Exception):
    """The bytes end inside a sequence or a character."""


MOVES = "HfABCDGd"


class RedrawDecoder:
    def __init__(self, columns, rows):
        self.columns = columns
        self.rows = rows
        self.pen = Pen()
        self.cells = [[Cell(" ", DEFAULT, DEFAULT, False, False) for _ in range(columns)] for _ in range(rows)]
        self.x = self.y = 0
        self.pending_wrap = False
        self.saved = (0, 0)
        self.clears = 0           # whole-screen erases seen
        self.drawn_rows = set()   # rows written or erased since the last of them
        self.last_was_move = False  # the last thing that moved the cursor or drew was a move

    def feed(self, data):
        """Reads all of `data`; Truncated when it ends inside a sequence."""
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError as error:
            if error.start >= len(data) - 3 and error.reason == "unexpected end of data":
                raise Truncated()
            raise
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\x1b":
                i = self._escape(text, i + 1)
                continue
            i += 1
            if c == "\r":
                self.x, self.pending_wrap, self.last_was_move = 0, False, True
            elif c == "\n":
                self._line_feed()
            elif c == "\b":
                self.x, self.pending_wrap, self.last_was_move = max(0, self.x - 1), False, True
            elif c in "\x07\x0e\x0f":
                pass
            elif ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0:
                raise UnknownSequence("control character %r" % c)
            else:
                self._put(c)

    def _line_feed(self):
        self.pending_wrap, self.last_was_move = False, True
        if self.y < self.rows - 1:
            self.y += 1
        else:
            raise UnknownSequence("a scroll in a redraw")

    def _put(self, c):
        if self.pending_wrap:
            self.x, self.pending_wrap = 0, False
            self._line_feed()
        self.cells[self.y][self.x] = self.pen.cell(c)
        self._drawn(self.y)
        if self.x == self.columns - 1:
            self.pending_wrap = True
        else:
            self.x += 1

    def _drawn(self, row):
        self.drawn_rows.add(row)
        self.last_was_move = False

    def _blank(self):
        return Cell(" ", self.pen.fg, self.pen.bg, False, False)

    def _escape(self, text, i):
        """Acts on the sequence after an ESC at text[i]; the index after it."""
        if i >= len(text):
            raise Truncated()
        c = text[i]
        if c == "[":
            j = i + 1
            while j < len(text) and not ("\x40" <= text[j] <= "\x7e"):
                j += 1
            if j >= len(text):
                raise Truncated()
            self._control(text[i + 1:j], text[j])
            return j + 1
        if c in "]P_^":  # strings, up to BEL or ST
            j = i + 1
            while j < len(text) and text[j] != "\x07" and not (text[j] == "\x1b" and text[j + 1:j + 2] == "\\"):
                j += 1
            if j >= len(text):
                raise Truncated()
            return j + (1 if text[j] == "\x07" else 2)
        if c in "()*+":
            return i + 2
        if c == "7":
            self.saved = (self.x, self.y)
        elif c == "8":
            self._move(*self.saved)
        elif c not in "=>":
            raise UnknownSequence("ESC %r" % c)
        return i + 1

    def _control(self, parameters, final):
        if parameters[:1] in ("?", ">", "<", "="):
            if final in "hlcqmpn":
                return  # modes and queries
            raise UnknownSequence("CSI %s%s" % (parameters, final))
        p = parse_parameters(parameters)
        first = p[0] if p else 0
        if final in "Hf":
            self._move((p[1] if len(p) > 1 and p[1] else 1) - 1, (first or 1) - 1)
        elif final == "A":
            self._move(self.x, self.y - max(1, first))
        elif final == "B":
            self._move(self.x, self.y + max(1, first))
        elif final == "C":
            self._move(self.x + max(1, first), self.y)
        elif final == "D":
            self._move(self.x - max(1, first), self.y)
        elif final == "G":
            self._move(max(1, first) - 1, self.y)
        elif final == "d":
            self._move(self.x, max(1, first) - 1)
        elif final == "m":
            self.pen.apply(p)
        elif final == "K":
            self._erase_line(first)
        elif final == "J":
            self._erase_display(first)
        elif final == "X":
            for x in range(self.x, min(self.columns, self.x + max(1, first))):
                self.cells[self.y][x] = self._blank()
            self._drawn(self.y)
        elif final in "rthl":
            pass  # the scroll region (tmux sets it whole), window reports, modes
        else:
            raise UnknownSequence("CSI %s%s" % (parameters, final))

    def _erase_line(self, how):
        span = {0: range(self.x, self.columns), 1: range(0, self.x + 1), 2: range(self.columns)}[how]
        for x in span:
            self.cells[self.y][x] = self._blank()
        self._drawn(self.y)

    def _erase_display(self, how):
        whole = how == 2 or (how == 0 and self.x == 0 and self.y == 0)
        if whole:
            self.clears += 1
            self.drawn_rows = set()
        rows = {0: range(self.y + 1, self.rows), 1: range(0, self.y), 2: range(self.rows)}[how]
        for y in rows:
            self.cells[y] = [self._blank() for _ in range(self.columns)]
            if not whole:
                self._drawn(y)
        if how in (0, 1):
            self._erase_line(how)
        if whole:
            self.drawn_rows = set()

    def _move(self, column, row):
        self.x = min(max(column, 0), self.columns - 1)
        self.y = min(max(row, 0), self.rows - 1)
        self.pending_wrap = False
        self.last_was_move = True
