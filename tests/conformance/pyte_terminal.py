"""pyte as a second terminal under test, fed with the bytes the program sends
to a pseudo-terminal that is its controlling terminal.

pyte 0.8 keeps no blink and names 90-97 as it names 30-37: PcScreen keeps
the raw SGR parameters instead, through cells.Pen. It has no
background-colour erase: rows scrolled in come in the default colours, and
an erase resets only the cells it has stored (to the whole pen), leaving
cells never written in the default colours. So the program is told of
terminals without bce.
"""
import fcntl
import os
import select
import struct
import subprocess
import termios
import time

import pyte

from cells import Cell, DEFAULT, Pen
from processes import in_system_call, poll

# The description the program gets: no bce, 256 colours; tmux-256color
# also has indn (scroll by n), which pyte lacks, but the renderer scrolls
# with ind only.
PYTE_TERMS = ["tmux-256color", "screen"]


class PcScreen(pyte.Screen):
    """A pyte screen whose cells carry a Pen's reading of the SGR sequences:
    fg holds an index into `pens`, bg is unused."""

    def __init__(self, columns, lines):
        self.pen = Pen()
        self.pens = [Pen()]
        self.bells = 0
        super().__init__(columns, lines)

    def bell(self, *arguments):
        self.bells += 1

    def _apply_pen(self):
        self.pens.append(self.pen.copy())
        self.cursor.attrs = self.cursor.attrs._replace(fg=str(len(self.pens) - 1), bg="pen", bold=False)

    def reset(self):
        super().reset()
        self.pen = Pen()
        self._apply_pen()

    def select_graphic_rendition(self, *parameters, private=False):
        if private:
            self.pen.others.append("private-sgr")
        else:
            self.pen.apply(parameters)
        self._apply_pen()

    def cells(self):
        rows = []
        for y in range(self.lines):
            row = []
            for x in range(self.columns):
                char = self.buffer[y][x]
                if char.fg == "default":  # never written nor erased: the terminal's colours
                    row.append(Cell(char.data or " ", DEFAULT, DEFAULT, False, False))
                else:
                    row.append(self.pens[int(char.fg)].cell(char.data or " "))
            rows.append(row)
        return rows


def read_to_end(master):
    """What is still on its way from a pseudo-terminal whose program is gone
    and whose other side is closed everywhere: with the last holder of that
    side closed, a read gives what is left, then fails (EIO)."""
    received = bytearray()
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        received += chunk
    return bytes(received)


def run_in_pty(command, term, columns, rows, cwd, before_reading=None, timeout=60):
    """Runs command with a new pseudo-terminal of columns x rows as its
    controlling terminal and standard input and output; what it sent there,
    what it wrote on standard error, and its exit status.
    before_reading(process, master), when given, runs before anything is
    read from the terminal."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    slave_name = os.ttyname(slave)
    environment = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": cwd, "TERM": term}
    # The shell runs as a session leader (start_new_session), so the terminal
    # it opens becomes its controlling terminal; then it becomes the program.
    error_path = os.path.join(cwd, "stderr")
    process = subprocess.Popen(
        ["/bin/sh", "-c", 'error=$1; shift; exec "$@" <>"$0" >&0 2>"$error"', slave_name, error_path] + command,
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        env=environment, cwd=cwd, start_new_session=True)
    received = bytearray()
    deadline = time.monotonic() + timeout
    try:
        if before_reading is not None:
            before_reading(process, master)
        while process.poll() is None:
            if time.monotonic() > deadline:
                raise RuntimeError("%s did not end in %d s" % (command, timeout))
            if select.select([master], [], [], 0.05)[0]:
                received += os.read(master, 65536)
        os.close(slave)
        slave = -1
        received += read_to_end(master)
    finally:
        if slave >= 0:
            os.close(slave)
        os.close(master)
        if process.poll() is None:
            process.kill()
            process.wait()
    with open(error_path, "rb") as f:
        error_output = f.read()
    return bytes(received), error_output, process.returncode


def play(received, columns, rows):
    """The cells and cursor pyte shows after `received`, and the bells it rang."""
    screen = PcScreen(columns, rows)
    stream = pyte.ByteStream(screen)
    stream.feed(received)
    cursor = (min(screen.cursor.x, columns - 1), screen.cursor.y)
    return screen.cells(), cursor, screen.bells


def break_while_output_queued(process, master):
    """Presses the break key once the program sleeps in its title pause, with
    its first screen still in the terminal's queue: nothing reads it, and past
    the 4 KiB the line discipline holds it waits in the driver's buffers,
    which the key flushes unless the program set NOFLSH. Nothing is read
    before the program has ended, so the key is surely taken in first."""
    poll(lambda: in_system_call(process.pid, "clock_nanosleep"), "the title pause", 20)
    os.write(master, b"\x03")
    poll(lambda: process.poll() is not None, "the program to end at the break", 20)
