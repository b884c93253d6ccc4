"""tmux as a terminal under test: one private server with one pane, and two
readings of what the pane shows.

capture-pane ends each line at the last cell that was written, so blanks
that an erase or a scroll filled with a background colour are missing from
it; a read-only client attached from a pseudo-terminal of our own gets a
full redraw, which RedrawDecoder reads. `read_screen` takes both and checks
that they agree wherever the capture has a cell.
"""
import fcntl
import os
import select
import shlex
import signal
import struct
import subprocess
import termios
import time

from cells import Pen, compare, parse_parameters, report
from processes import Timeout, poll
from redraw_decoder import RedrawDecoder, Truncated

# The client's terminal: no background-colour erase, so tmux writes every
# coloured blank as a space, and 256 colours, so it keeps 16 of them apart.
CLIENT_TERM = "tmux-256color"


class TmuxError(Exception):
    pass


class IncompleteRedraw(TmuxError):
    pass


def parse_capture(text):
    """The cells of `capture-pane -p -e -N` output: one list for each row,
    ending where the capture ends. Attributes carry on from line to line, as
    tmux writes them only where they change."""
    pen = Pen()
    rows = []
    for line in text.split("\n"):
        row = []
        i = 0
        while i < len(line):
            if line.startswith("\x1b[", i):
                end = line.index("m", i)
                pen.apply(parse_parameters(line[i + 2:end]))
                i = end + 1
            else:
                row.append(pen.cell(line[i]))
                i += 1
        rows.append(row)
    return rows


def socket_name(directory):
    """A short socket name for a check's folder ("012-tmux-..." -> "s012"): the
    whole socket path must fit in 108 bytes."""
    return "s" + os.path.basename(directory).split("-")[0]


class TmuxPane:
    """A tmux server on socket `name` under `tmpdir`, whose one pane runs
    `command` (a list) at columns x rows, with TERM inside it `term`."""

    def __init__(self, tmpdir, name, term, columns, rows, command, cwd, environment=None):
        self.name = name
        self.term = term
        self.columns = columns
        self.rows = rows
        self.environment = {
            "PATH": "/usr/bin:/bin",
            "LANG": "C.UTF-8",
            "HOME": cwd,
            "TMUX_TMPDIR": tmpdir,
        }
        config = os.path.join(cwd, "tmux.conf")
        with open(config, "w") as f:
            f.write("set -g default-terminal %s\n" % term)
            f.write("set -g remain-on-exit on\n")
            f.write("set -g remain-on-exit-format ''\n")  # else a dead pane gets a line that scrolls it
            f.write("set -g status off\n")
            f.write("set -g escape-time 0\n")
        arguments = ["-f", config, "new-session", "-d", "-x", str(columns), "-y", str(rows), "-s", "main",
                     "-c", cwd]
        for variable, value in (environment or {}).items():
            arguments += ["-e", "%s=%s" % (variable, value)]
        arguments.append("exec " + shlex.join(command))
        try:
            self.tmux(*arguments)
            # Only now: with it in the configuration, new-session -x -y fails.
            self.tmux("set", "-w", "-t", "main", "window-size", "manual")
            self.server_pid = int(self.display("#{pid}"))
        except BaseException:
            self.close()
            raise

    def tmux(self, *arguments):
        done = subprocess.run(["tmux", "-L", self.name] + list(arguments), env=self.environment,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        if done.returncode != 0:
            raise TmuxError("tmux %s: %s" % (" ".join(arguments), done.stderr.decode(errors="replace").strip()))
        return done.stdout.decode("utf-8")

    def display(self, form):
        return self.tmux("display-message", "-p", "-t", "main", form).rstrip("\n")

    def close(self):
        """Ends the server, and with it the pane's processes."""
        subprocess.run(["tmux", "-L", self.name, "kill-server"], env=self.environment,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=30)

    def send_keys(self, *keys):
        self.tmux("send-keys", "-t", "main", *keys)

    def type_text(self, text):
        self.tmux("send-keys", "-t", "main", "-l", text)

    def resize(self, columns, rows):
        self.tmux("resize-window", "-t", "main", "-x", str(columns), "-y", str(rows))
        self.columns, self.rows = columns, rows

    def text(self):
        """The pane's glyphs, without attributes."""
        return self.tmux("capture-pane", "-p", "-N", "-t", "main")

    def wait_for_text(self, wanted, timeout=20):
        return poll(lambda: wanted in self.text(), "%r in the pane" % wanted, timeout)

    def exit_status(self, timeout=60):
        """The status the pane's program ended with. pane_dead turns 1 before
        the status is known; and now and then tmux 3.3a misses the SIGCHLD of
        the pane's process, leaving it a zombie and the status unknown for
        good, until the server gets another SIGCHLD: it is sent one then."""
        dead_since = None

        def status():
            nonlocal dead_since
            dead, _, code = self.display("#{pane_dead} #{pane_dead_status}").partition(" ")
            if dead != "1":
                return None
            if code:
                return code
            now = time.monotonic()
            if dead_since is None:
                dead_since = now
            elif now - dead_since > 0.5:
                os.kill(self.server_pid, signal.SIGCHLD)
                dead_since = now
            return None
        return int(poll(status, "the program's exit status", timeout, interval=0.02))

    def bell_rang(self, wait):
        """The window's bell flag; when `wait`, waits a while for it to be set."""
        rang = lambda: self.display("#{window_bell_flag}") == "1"
        if not wait:
            return rang()
        try:
            return poll(rang, "the bell", 5, interval=0.02)
        except Timeout:
            return False

    def cursor(self):
        x, y = self.display("#{cursor_x},#{cursor_y}").split(",")
        return int(x), int(y)

    def capture(self):
        text = self.tmux("capture-pane", "-p", "-e", "-N", "-t", "main")
        rows = parse_capture(text)
        return rows[:self.rows]

    def redraw(self, cursor, tries=3):
        """The cells an attached read-only client is drawn, read once the
        redraw is whole: every row drawn since the client's first clear, and
        the cursor then put where the pane has it. The pane must not change
        meanwhile."""
        for attempt in range(tries):
            try:
                return self._redraw_once(cursor)
            except IncompleteRedraw:
                if attempt == tries - 1:
                    raise

    def _whole_redraw(self, received, cursor):
        decoder = RedrawDecoder(self.columns, self.rows)
        try:
            decoder.feed(bytes(received))
        except Truncated:
            return None
        whole = (decoder.clears >= 1 and len(decoder.drawn_rows) == self.rows and decoder.last_was_move and
                 (decoder.x, decoder.y) == cursor)
        return decoder.cells if whole else None

    def _redraw_once(self, cursor, timeout=20):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", self.rows, self.columns, 0, 0))
        environment = dict(self.environment, TERM=CLIENT_TERM)
        client = subprocess.Popen(["tmux", "-L", self.name, "attach-session", "-r", "-t", "main"],
                                  stdin=slave, stdout=slave, stderr=slave, env=environment,
                                  start_new_session=True)
        os.close(slave)
        received = bytearray()
        cells = None
        deadline = time.monotonic() + timeout
        try:
            while cells is None and time.monotonic() < deadline and client.poll() is None:
                if not select.select([master], [], [], 0.05)[0]:
                    continue
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the client is gone and its terminal closed
                    break
                received += chunk
                cells = self._whole_redraw(received, cursor)
            if client.poll() is None:
                self.tmux("detach-client", "-s", "main")
            # What the client writes from now on (tmux giving its terminal
            # back) is of no interest, but it must be read for the client to end.
            while client.poll() is None and time.monotonic() < deadline:
                if select.select([master], [], [], 0.05)[0]:
                    try:
                        os.read(master, 65536)
                    except OSError:
                        break
        finally:
            os.close(master)
            if client.poll() is None:
                client.kill()
            client.wait()
        if cells is None:
            raise IncompleteRedraw("no whole redraw with the cursor at %r in: %r" % (cursor, bytes(received)))
        return cells

    def read_screen(self, eight_colours):
        """The pane's cells (whole rows) and cursor: the cursor from
        #{cursor_x},#{cursor_y}, the cells from the redraw of an attached
        client, checked against capture-pane wherever it has a cell."""
        cursor = self.cursor()
        captured = self.capture()
        cells = self.redraw(cursor)
        overlap = [row[:len(captured[y])] if y < len(captured) else [] for y, row in enumerate(cells)]
        differences = compare(captured, overlap, eight_colours)
        if differences:
            raise TmuxError("capture-pane and the attached client disagree:\n" +
                            report(differences, "capture", "client"))
        if self.cursor() != cursor or self.capture() != captured:
            raise TmuxError("the pane changed while it was read")
        return cells, cursor
