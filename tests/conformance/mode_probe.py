#!/usr/bin/python3
"""Runs a program as a job of an interactive shell would, and notes the
terminal's modes (stty -g) at the moments the shell would hide:

    mode_probe.py LOG GO PROGRAM [ARGUMENT...]

bash puts its own saved modes back when a job stops or is killed by a
signal, so a program that left its modes behind would pass unseen. The probe
stays in the job's process group, in the foreground with the program, and
appends to LOG:
    before MODES              just before the program starts
    pid PID
    stopped MODES             when the program has stopped, before the probe
                              stops itself (so that the shell sees the job stop)
    continued
    ended exit N MODES        or: ended signal N MODES
    synced                    the terminal has taken in all the program wrote
Then it waits for a line on the FIFO GO, so that the screen can be read
before the shell writes anything, and ends as the program ended. Till then
the terminal stays open: tmux 3.3a can lose the last output of a pane whose
process ends right after writing it.
"""
import os
import signal
import subprocess
import sys
import termios


def modes():
    return subprocess.run(["stty", "-g"], stdin=0, capture_output=True, text=True).stdout.strip()


def note(log, *words):
    with open(log, "a") as f:
        f.write(" ".join(str(w) for w in words) + "\n")


def sync_with_terminal():
    """Asks the terminal for its status (CSI 5 n) and reads the answer: the
    terminal answers in order, after all that was written before."""
    saved = termios.tcgetattr(0)
    quiet = termios.tcgetattr(0)
    quiet[3] &= ~(termios.ICANON | termios.ECHO)
    quiet[6][termios.VMIN], quiet[6][termios.VTIME] = 1, 0
    termios.tcsetattr(0, termios.TCSANOW, quiet)
    try:
        os.write(1, b"\x1b[5n")
        answer = b""
        while not answer.endswith(b"n"):
            answer += os.read(0, 1)
    finally:
        termios.tcsetattr(0, termios.TCSANOW, saved)


def main():
    log, go, program = sys.argv[1], sys.argv[2], sys.argv[3:]
    # The keys the terminal turns into signals reach the whole job: the probe
    # lives on through them. Handlers, unlike ignored signals, are not
    # inherited, so the program starts with the defaults.
    signal.signal(signal.SIGINT, lambda *_: None)
    signal.signal(signal.SIGTSTP, lambda *_: None)
    note(log, "before", modes())
    child = subprocess.Popen(program)
    note(log, "pid", child.pid)
    while True:
        _, status = os.waitpid(child.pid, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            note(log, "stopped", modes())
            signal.signal(signal.SIGTSTP, signal.SIG_DFL)
            os.kill(os.getpid(), signal.SIGTSTP)  # the job stops as the program did
            signal.signal(signal.SIGTSTP, lambda *_: None)
            note(log, "continued")
            continue
        break
    if os.WIFSIGNALED(status):
        note(log, "ended", "signal", os.WTERMSIG(status), modes())
    else:
        note(log, "ended", "exit", os.WEXITSTATUS(status), modes())
    sync_with_terminal()
    note(log, "synced")
    with open(go) as f:
        f.readline()
    if os.WIFSIGNALED(status):
        signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
        os.kill(os.getpid(), os.WTERMSIG(status))
    sys.exit(os.WEXITSTATUS(status))


if __name__ == "__main__":
    main()
