"""The ends of a run, each from an interactive bash in a tmux pane: the
program's last screen against the model's, the terminal's modes before and
after (as the program left them, through mode_probe.py, and as the shell
sees them at its next prompt), the exit status, and a prompt that echoes
what is typed, in the terminal's default colours."""
import os
import shlex
import sys

from cells import DEFAULT, eight_colours, screen_problems
from model import model_screen, on_terminal
from processes import Probe, in_system_call, poll
from tmux_pane import TmuxPane, socket_name

PROMPT = "$ "
TYPED = "echo-check"

SIGNAL_NUMBERS = {"SIGHUP": 1, "SIGTERM": 15}
SIGTSTP = 20


def letters_text(count):
    """Plain lowercase letters, no codes: the number shown tells how far a run got."""
    alphabet = b"abcdefghijklmnopqrstuvwxyz"
    return bytes(alphabet[i % 26] for i in range(count))


def coloured_lines(count):
    """Short lines in changing colours, for a screen worth redrawing."""
    out = bytearray()
    for n in range(count):
        out += b"@%X%X@line %d %s\r\n" % (n % 8, 15 - n % 16, n, letters_text(20 + n % 30))
    return bytes(out)


def lowercase_count(cells):
    return sum(1 for row in cells for cell in row if "a" <= cell.glyph <= "z")


class Shell:
    """bash --norc --noprofile -i in a pane; PROMPT_COMMAND notes $? and stty -g at each prompt."""

    def __init__(self, context, name, term, columns, rows):
        self.context = context
        self.term = term
        self.directory = context.directory("ways-out-" + name)
        self.prompts_path = os.path.join(self.directory, "prompts")
        self.probe = Probe(self.directory)
        environment = {
            "PROMPT_COMMAND": 'printf "%%s %%s\\n" "$?" "$(stty -g)" >> %s' % self.prompts_path,
            "HISTFILE": "/dev/null",
        }
        self.pane = TmuxPane(context.tmux_tmpdir, socket_name(self.directory), term, columns, rows,
                             # PS1 through env: the shell tmux starts the command with drops it
                             ["env", "PS1=" + PROMPT, "bash", "--norc", "--noprofile", "-i"],
                             self.directory, environment)
        try:
            self.wait_prompts(1)
        except BaseException:
            self.close()
            raise

    def close(self):
        self.pane.close()

    def prompts(self):
        if not os.path.exists(self.prompts_path):
            return []
        with open(self.prompts_path) as f:
            return [line.split(" ", 1) for line in f.read().splitlines()]

    def wait_prompts(self, count):
        """Waits for prompt `count` (from 1): noted, and drawn before the cursor; its $? and modes."""
        def drawn():
            if len(self.prompts()) < count:
                return False
            x, y = self.pane.cursor()
            lines = self.pane.text().split("\n")
            return y < len(lines) and lines[y][:x].endswith(PROMPT)
        poll(drawn, "prompt %d" % count, 20)
        return self.prompts()[count - 1]

    def start(self, arguments):
        self.pane.type_text(shlex.join(self.probe.command(self.context.program, arguments)))
        self.pane.send_keys("Enter")
        return int(self.probe.wait("pid"))

    def echo_problems(self, when):
        """Types at the prompt; the prompt and the text must show, in the default colours."""
        self.pane.type_text(TYPED)
        wanted = PROMPT + TYPED
        self.pane.wait_for_text(wanted)
        x, y = self.pane.cursor()
        row = self.pane.capture()[y]
        shown = row[max(0, x - len(wanted)):x]
        problems = []
        if "".join(c.glyph for c in shown) != wanted:
            problems.append("%s: the cursor's row does not end in %r: %r" % (
                when, wanted, "".join(c.glyph for c in row)))
        elif any((c.fg, c.bg, c.blink, c.bold) != (DEFAULT, DEFAULT, False, False) for c in shown):
            problems.append("%s: the prompt is not in the default colours: %r" % (when, shown))
        self.pane.send_keys("C-u")
        return problems


def wait_letters(shell, count):
    """Waits until the title shows and at least `count` lowercase letters below it."""
    def shown():
        lines = shell.pane.text().split("\n")
        return "Pelkiro" in lines[0] and sum(ch.islower() for line in lines[1:] for ch in line) >= count
    poll(shown, "%d letters below the title" % count, 20)


def model_matching(context, columns, rows, path, cells, option):
    """The model screen cut at the pause (option "break_in_pause" or
    "end_in_pause") that leaves as many letters as `cells` shows; the
    nearest one when none does."""
    shown = lowercase_count(cells)
    title = lowercase_count(model_screen(context.model, columns, rows, path, end_in_pause=1).cells)
    nearest = None
    for pause in range(max(1, shown - title - 2), shown - title + 4):
        model = model_screen(context.model, columns, rows, path, **{option: pause})
        if lowercase_count(model.cells) == shown:
            return model
        if nearest is None or abs(lowercase_count(model.cells) - shown) < abs(lowercase_count(nearest.cells) - shown):
            nearest = model
    return nearest


def way_out(context, name, term, columns, rows, content, action):
    """One run from the shell. `action(shell, pid, path)` makes it end its
    way and returns what to check the end against: a function from the
    screen shown to the model screen, the shell's $?, the probe's note of
    the ending, and problems it found on the way."""
    shell = Shell(context, name, term, columns, rows)
    problems = []
    try:
        before_prompt = shell.prompts()[0]
        path = None
        arguments = []
        if content is not None:
            path = os.path.join(shell.directory, "input.txt")
            with open(path, "wb") as f:
                f.write(content)
            arguments = ["input.txt"]
        pid = shell.start(arguments)
        make_model, shell_status, ending, more = action(shell, pid, path)
        problems += more
        ended = shell.probe.wait("ended").split(" ", 2)
        if ended[:2] != ending.split():
            problems.append("the program ended with %s, not %s" % (" ".join(ended[:2]), ending))
        if ended[2] != shell.probe.log()["before"]:
            problems.append("modes as the program left them: %s, before it: %s" % (ended[2], shell.probe.log()["before"]))

        shell.probe.wait("synced")
        eight = eight_colours(term)
        cells, cursor = shell.pane.read_screen(eight)
        model = make_model(cells)
        wanted, wanted_cursor = on_terminal(model, shell.pane.columns, shell.pane.rows)
        problems += screen_problems("the last screen", cells, cursor, wanted, wanted_cursor, eight)

        count = len(shell.prompts()) + 1
        shell.probe.release()
        status, modes = shell.wait_prompts(count)
        if int(status) != shell_status:
            problems.append("the shell's $? is %s, not %d" % (status, shell_status))
        if modes != before_prompt[1]:
            problems.append("modes at the next prompt: %s, at the first: %s" % (modes, before_prompt[1]))
        problems += shell.echo_problems("after the run")
    finally:
        shell.close()
    return problems


# --- the ways out --------------------------------------------------------------

def normal_end(context, columns, rows):
    def action(shell, pid, path):
        return (lambda cells: model_screen(context.model, columns, rows, path), 0, "exit 0", [])
    return action


def break_in_title(context, columns, rows):
    def action(shell, pid, path):
        shell.pane.wait_for_text("Pelkiro")
        shell.pane.send_keys("C-c")
        return (lambda cells: model_screen(context.model, columns, rows, path, break_in_pause=1), 255, "exit 255", [])
    return action


def break_in_copy(context, columns, rows):
    def action(shell, pid, path):
        wait_letters(shell, 40)
        shell.pane.send_keys("C-c")
        return (lambda cells: model_matching(context, columns, rows, path, cells, "break_in_pause"),
                255, "exit 255", [])
    return action


def break_in_read(context, columns, rows):
    def action(shell, pid, path):
        poll(lambda: in_system_call(pid, "read", 0), "the program to wait on standard input", 20)
        shell.pane.send_keys("C-c")
        return (lambda cells: model_screen(context.model, columns, rows, None, break_in_read=True),
                255, "exit 255", [])
    return action


def ending_signal(context, columns, rows, signal_name):
    number = SIGNAL_NUMBERS[signal_name]

    def action(shell, pid, path):
        wait_letters(shell, 40)
        os.kill(pid, number)
        return (lambda cells: model_matching(context, columns, rows, path, cells, "end_in_pause"),
                128 + number, "signal %d" % number, [])
    return action


def stop_and_go_on(context, columns, rows):
    def action(shell, pid, path):
        problems = []
        wait_letters(shell, 40)
        before = shell.probe.log()["before"]
        count = len(shell.prompts()) + 1
        shell.pane.send_keys("C-z")
        stopped = shell.probe.wait("stopped")
        if stopped != before:
            problems.append("modes as the stopped program left them: %s, before it: %s" % (stopped, before))
        status, modes = shell.wait_prompts(count)
        if int(status) != 128 + SIGTSTP:
            problems.append("the shell's $? after the stop is %s" % status)
        if modes != before:
            problems.append("modes at the prompt while stopped: %s, before: %s" % (modes, before))
        problems += shell.echo_problems("while stopped")
        shell.pane.type_text("fg")
        shell.pane.wait_for_text(PROMPT + "fg")
        shell.pane.send_keys("Enter")
        shell.probe.wait("continued")
        return (lambda cells: model_screen(context.model, columns, rows, path), 0, "exit 0", problems)
    return action


def resize(context, columns, rows, new_columns, new_rows):
    def action(shell, pid, path):
        wait_letters(shell, 40)
        shell.pane.resize(new_columns, new_rows)
        problems = ["the run ended before the resize"] if "ended" in shell.probe.log() else []
        # The grid keeps its size: the model's screen, top-left, as much as fits.
        return (lambda cells: model_screen(context.model, columns, rows, path), 0, "exit 0", problems)
    return action


def checks():
    """(name, check) pairs: each way out, at 80 x 25, in xterm-256color and
    (most of them) in screen as well."""
    columns, rows = 80, 25
    long_letters = b"@1E@" + letters_text(1200)
    ways = [
        ("normal end", coloured_lines(30), normal_end, {}),
        ("Ctrl-C in the title pause", letters_text(300), break_in_title, {}),
        ("Ctrl-C in the copy", long_letters, break_in_copy, {}),
        ("Ctrl-C in a read of the terminal", None, break_in_read, {}),
        ("SIGTERM", long_letters, ending_signal, {"signal_name": "SIGTERM"}),
        ("SIGHUP", long_letters, ending_signal, {"signal_name": "SIGHUP"}),
        ("Ctrl-Z and fg", coloured_lines(30), stop_and_go_on, {}),
        ("resize smaller", coloured_lines(30), resize, {"new_columns": 50, "new_rows": 12}),
        ("resize larger", coloured_lines(30), resize, {"new_columns": 100, "new_rows": 30}),
    ]
    for term in ("xterm-256color", "screen"):
        for label, content, make_action, options in ways:
            if term == "screen" and make_action in (break_in_read, break_in_title):
                continue

            def check(context, label=label, term=term, content=content, make_action=make_action, options=options):
                action = make_action(context, columns, rows, **options)
                return way_out(context, label.replace(" ", "-"), term, columns, rows, content, action)
            yield ("ways-out %s %s" % (term, label), check)


if __name__ == "__main__":
    sys.exit("run through conformance.py --part ways-out")
