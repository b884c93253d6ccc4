#!/usr/bin/python3
"""Runs build/varnook in real terminal emulators and compares what they show,
cell by cell (glyph, foreground, background, blink; a blank by its background),
with the model screen varnook_model_screen prints for the same input.

    conformance.py --program PATH --model PATH [--part PART] [--jobs N] [--only TEXT]
                   [--slice K/N] [--tmux-term TERM]...

PART is one of
  screens-tmux  every case at every size in tmux, TERM xterm-256color and screen
  screens-pyte  the same cases in pyte, fed from a pseudo-terminal
  ways-out      the ends of a run (normal, Ctrl-C, signals, Ctrl-Z and fg, a
                resize) from an interactive bash in tmux: screen, modes, echo
  door-terms    the terminal types BBS callers' terminals announce (and TERM
                unset) in tmux and pyte, in UTF-8, at 80 x 25
  all           the four (the default)
--only runs the checks whose name contains TEXT; --slice K/N the checks K,
K + N, K + 2N, ... of those (from 0), so that N processes share a part;
--tmux-term TERM (again for more) runs screens-tmux with other terminal types. The exit status is 0 when
every check passed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cases import CASES, SIZES  # noqa: E402
from cells import eight_colours, screen_problems  # noqa: E402
from model import model_screen, on_terminal, with_report  # noqa: E402
from processes import Probe  # noqa: E402
import pyte_terminal  # noqa: E402
from tmux_pane import TmuxPane, socket_name  # noqa: E402
import ways_out  # noqa: E402

TMUX_TERMS = ["xterm-256color", "screen"]

# What the program must leave as it found it in a tmux pane: shown bytes only
# fill cells, whatever control sequences they spell.
PANE_STATE = ("alternate=#{alternate_on} cursor=#{cursor_flag} insert=#{insert_flag} keypad=#{keypad_flag} "
              "keypad-cursor=#{keypad_cursor_flag} origin=#{origin_flag} wrap=#{wrap_flag} "
              "mouse=#{mouse_any_flag} region=#{scroll_region_upper}-#{scroll_region_lower} title=#{pane_title}")


class Context:
    def __init__(self, program, model, workdir):
        self.program = program
        self.model = model
        self.workdir = workdir
        self.tmux_tmpdir = os.path.join(workdir, "tmux")
        os.makedirs(self.tmux_tmpdir)
        self._count = 0
        self._lock = threading.Lock()

    def directory(self, name):
        with self._lock:
            self._count += 1
            number = self._count
        path = os.path.join(self.workdir, "%03d-%s" % (number, name.replace(" ", "_").replace("/", "_")))
        os.makedirs(path)
        return path


def prepare_case(context, name, columns, rows, directory):
    """Writes the case's input into `directory`; the argument to give and the model screen."""
    make = CASES[name]
    argument = "missing.txt" if make is None else "input.txt"
    if make is not None:
        with open(os.path.join(directory, argument), "wb") as f:
            f.write(make(columns, rows))
    model = model_screen(context.model, columns, rows, argument, cwd=directory)
    return argument, model


def tmux_screen_check(context, term, columns, rows, name):
    directory = context.directory("tmux-%s-%dx%d-%s" % (term, columns, rows, name))
    argument, model = prepare_case(context, name, columns, rows, directory)
    # The probe keeps the pane open after the program, till the screen is read.
    probe = Probe(directory)
    pane = TmuxPane(context.tmux_tmpdir, socket_name(directory), term, columns, rows,
                    probe.command(context.program, [argument]), directory)
    try:
        state = pane.display(PANE_STATE)
        probe.wait("synced", timeout=60)
        state_after = pane.display(PANE_STATE)
        # The bell flag of a window that no client shows: an attached client clears it.
        bell = pane.bell_rang(wait=model.bells > 0)
        cells, cursor = pane.read_screen(eight_colours(term))
        probe.release()
        status = pane.exit_status()
    finally:
        pane.close()
    wanted, wanted_cursor = on_terminal(model, columns, rows)
    if model.report:  # it goes to standard error, the same terminal
        wanted, wanted_cursor = with_report(wanted, wanted_cursor, model.report)
    problems = screen_problems("screen", cells, cursor, wanted, wanted_cursor, eight_colours(term))
    if status != model.exit:
        problems.append("exit status %d, the model's %d" % (status, model.exit))
    if bell != (model.bells > 0):
        problems.append("the bell %s, the model's %d bells" % ("rang" if bell else "did not ring", model.bells))
    if state_after != state:
        problems.append("the pane's modes changed: %s, before: %s" % (state_after, state))
    return problems


def pyte_screen_check(context, term, columns, rows, name):
    directory = context.directory("pyte-%s-%dx%d-%s" % (term, columns, rows, name))
    argument, model = prepare_case(context, name, columns, rows, directory)
    received, error_output, status = pyte_terminal.run_in_pty([context.program, argument], term, columns, rows,
                                                              directory)
    cells, cursor, bells = pyte_terminal.play(received, columns, rows)
    wanted, wanted_cursor = on_terminal(model, columns, rows)
    problems = screen_problems("screen", cells, cursor, wanted, wanted_cursor, eight_colours(term))
    if status != model.exit:
        problems.append("exit status %d, the model's %d" % (status, model.exit))
    if bells != model.bells:
        problems.append("%d bells rang, the model's %d" % (bells, model.bells))
    if error_output.decode("utf-8", errors="replace") != model.report:
        problems.append("standard error %r, the model's %r" % (error_output, model.report))
    return problems


def pyte_queued_break_check(context):
    """The break key pressed while the program's first screen still waits in
    the terminal's output queue: the screen must come out whole."""
    term, columns, rows = "tmux-256color", 132, 50  # a first screen of about 7 KB
    directory = context.directory("pyte-break-with-output-queued")
    with open(os.path.join(directory, "input.txt"), "wb") as f:
        f.write(b"xyz")
    model = model_screen(context.model, columns, rows, "input.txt", break_in_pause=1, cwd=directory)
    received, _, status = pyte_terminal.run_in_pty([context.program, "input.txt"], term, columns, rows, directory,
                                                   before_reading=pyte_terminal.break_while_output_queued)
    cells, cursor, _ = pyte_terminal.play(received, columns, rows)
    wanted, wanted_cursor = on_terminal(model, columns, rows)
    problems = screen_problems("screen", cells, cursor, wanted, wanted_cursor, False)
    if status != 255:
        problems.append("exit status %d, not 255" % status)
    return problems


# The terminal types of BBS callers' terminals, and those BBS systems set;
# None: TERM unset. pcansi-25 can neither turn its wrap off nor insert, so
# its bottom-right cell is left out.
DOOR_TERMS = [None, "syncterm", "ansi-bbs", "ansi", "pcansi-25", "ansi.sys", "xterm-256color"]
DOOR_CASES = ["exact-width", "bottom-right", "scrolling", "clear-after-text", "controls", "all-bytes"]
BUILT_IN_BBS_TERMS = ("syncterm", "ansi-bbs")


def door_term_check(context, emulator, term, name):
    columns, rows = 80, 25
    directory = context.directory("door-%s-%s-%s" % (emulator, term or "unset", name))
    argument, model = prepare_case(context, name, columns, rows, directory)
    command = [context.program, argument]
    if term is None:
        command = ["/usr/bin/env", "-u", "TERM"] + command
    eight = term in BUILT_IN_BBS_TERMS or (term is not None and eight_colours(term))
    if emulator == "tmux":
        probe = Probe(directory)
        pane = TmuxPane(context.tmux_tmpdir, socket_name(directory), term or "xterm-256color", columns, rows,
                        probe.command(command[0], command[1:]), directory)
        try:
            probe.wait("synced", timeout=60)
            cells, cursor = pane.read_screen(eight)
            probe.release()
            status = pane.exit_status()
        finally:
            pane.close()
    else:
        received, _, status = pyte_terminal.run_in_pty(command, term or "dumb", columns, rows, directory)
        cells, cursor, _ = pyte_terminal.play(received, columns, rows)
    wanted, wanted_cursor = on_terminal(model, columns, rows)
    if term == "pcansi-25":
        wanted[rows - 1][columns - 1] = cells[rows - 1][columns - 1]
    problems = screen_problems("screen", cells, cursor, wanted, wanted_cursor, eight)
    if status != model.exit:
        problems.append("exit status %d, the model's %d" % (status, model.exit))
    return problems


def door_term_checks():
    for emulator in ("tmux", "pyte"):
        # pyte has no background-colour erase, which xterm-256color says it has: tmux alone plays it.
        for term in [t for t in DOOR_TERMS if emulator == "tmux" or t != "xterm-256color"]:
            for name in DOOR_CASES:
                yield ("%s door TERM=%s 80x25 %s" % (emulator, term or "(unset)", name),
                       lambda context, e=emulator, t=term, n=name: door_term_check(context, e, t, n))


def screen_checks(part, tmux_terms):
    terms = tmux_terms if part == "screens-tmux" else pyte_terminal.PYTE_TERMS
    check = tmux_screen_check if part == "screens-tmux" else pyte_screen_check
    emulator = part.split("-")[1]
    for term in terms:
        for columns, rows in SIZES:
            for name in CASES:
                yield ("%s %s %dx%d %s" % (emulator, term, columns, rows, name),
                       lambda context, t=term, c=columns, r=rows, n=name: check(context, t, c, r, n))
    if part == "screens-pyte":
        yield "pyte tmux-256color 132x50 break key with the first screen queued", pyte_queued_break_check


def all_checks(parts, tmux_terms):
    for part in parts:
        if part == "ways-out":
            yield from ways_out.checks()
        elif part == "door-terms":
            yield from door_term_checks()
        else:
            yield from screen_checks(part, tmux_terms)


def run_check(context, name, check):
    started = time.monotonic()
    try:
        problems = check(context)
    except Exception:  # a check that cannot finish fails, with its reason
        problems = ["could not be run:\n" + traceback.format_exc()]
    return name, problems, time.monotonic() - started


def end_servers(tmux_tmpdir):
    """Ends any tmux server of this run still there (a check that was cut short)."""
    environment = {"PATH": "/usr/bin:/bin", "TMUX_TMPDIR": tmux_tmpdir}
    for folder in os.listdir(tmux_tmpdir):
        for name in os.listdir(os.path.join(tmux_tmpdir, folder)):
            subprocess.run(["tmux", "-L", name, "kill-server"], env=environment, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--model", required=True)
    parser.add_argument("--part", default="all", choices=["all", "screens-tmux", "screens-pyte", "ways-out", "door-terms"])
    parser.add_argument("--jobs", type=int, default=max(8, 2 * len(os.sched_getaffinity(0))))
    parser.add_argument("--only", default="")
    parser.add_argument("--slice", default="0/1", metavar="K/N",
                        help="the checks K, K + N, K + 2N, ... (from 0) of those chosen")
    parser.add_argument("--tmux-term", action="append", dest="tmux_terms", metavar="TERM",
                        help="a terminal type for screens-tmux in place of %s (again for more)" % " and ".join(TMUX_TERMS))
    parser.add_argument("--keep", action="store_true", help="keep the working folder")
    arguments = parser.parse_args()
    for tool in ("tmux", "stty"):
        if shutil.which(tool, path="/usr/bin:/bin") is None:
            sys.exit("conformance: %s is not installed (scripts/dev deps)" % tool)

    parts = ["screens-tmux", "screens-pyte", "ways-out", "door-terms"] if arguments.part == "all" else [arguments.part]
    workdir = tempfile.mkdtemp(prefix="varnook-conformance-")
    context = Context(os.path.abspath(arguments.program), os.path.abspath(arguments.model), workdir)
    checks = [(name, check) for name, check in all_checks(parts, arguments.tmux_terms or TMUX_TERMS)
              if arguments.only in name]
    first, step = (int(n) for n in arguments.slice.split("/"))
    checks = checks[first::step]
    started = time.monotonic()
    failed = 0
    try:
        with ThreadPoolExecutor(max_workers=arguments.jobs) as pool:
            for name, problems, seconds in pool.map(lambda item: run_check(context, *item), checks):
                if problems:
                    failed += 1
                    print("FAIL %s (%.1f s)" % (name, seconds))
                    for problem in problems:
                        print("  " + problem.replace("\n", "\n  "))
                else:
                    print("ok   %s (%.1f s)" % (name, seconds))
                sys.stdout.flush()
    finally:
        end_servers(context.tmux_tmpdir)
        if arguments.keep:
            print("working folder kept: %s" % workdir)
        else:
            shutil.rmtree(workdir, ignore_errors=True)
    print("%d checks in %.0f s" % (len(checks), time.monotonic() - started))
    print("%s: %d passed, %d failed" % (arguments.part, len(checks) - failed, failed))
    return 1 if failed or not checks else 0


if __name__ == "__main__":
    sys.exit(main())
