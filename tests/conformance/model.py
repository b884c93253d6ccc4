"""The model screen: what varnook_model_screen prints for an input and a size."""
import subprocess
from collections import namedtuple

from cells import DEFAULT, Cell, model_cell

ModelScreen = namedtuple("ModelScreen", "columns rows cursor exit bells cells report")


def model_screen(tool, columns, rows, path=None, break_in_pause=None, end_in_pause=None, break_in_read=False,
                 cwd=None):
    """Runs the model tool; the screen it leaves (cells as model_cell gives
    them), the cursor, the exit code (-1: cut off), the bells, and the report
    it wrote on standard error. For an input the program turns down before it
    draws anything, the screen is all default blanks."""
    command = [tool]
    if break_in_pause is not None:
        command += ["--break-in-pause", str(break_in_pause)]
    if end_in_pause is not None:
        command += ["--end-in-pause", str(end_in_pause)]
    if break_in_read:
        command.append("--break-in-read")
    command += [str(columns), str(rows)]
    if path is not None:
        command.append(path)
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                          cwd=cwd)
    if done.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(command), done.stderr.decode(errors="replace")))
    lines = done.stdout.decode("ascii").splitlines()
    width, height, cursor_column, cursor_row, exit_code, bells = (int(n) for n in lines[0].split())
    cells = []
    for line in lines[1:1 + height]:
        row = []
        for pair in line.split():
            byte, attribute = pair.split(":")
            row.append(model_cell(int(byte, 16), int(attribute, 16)))
        cells.append(row)
    if (width, height) == (0, 0):  # the program drew nothing: the terminal stays blank
        cells = [[default_blank() for _ in range(columns)] for _ in range(rows)]
    elif (width, height) != (columns, rows) or len(cells) != rows or any(len(row) != columns for row in cells):
        raise RuntimeError("the model tool printed a screen of another size")
    return ModelScreen(columns, rows, (cursor_column, cursor_row), exit_code, bells, cells,
                       done.stderr.decode("utf-8", errors="replace"))


def default_blank():
    return Cell(" ", DEFAULT, DEFAULT, False, False)


def on_terminal(model, columns, rows):
    """The model screen as a terminal of columns x rows shows it: the grid
    top-left, as much as fits, and default blanks around it; the cursor
    kept inside the terminal."""
    cells = [[model.cells[y][x] if y < model.rows and x < model.columns else default_blank()
              for x in range(columns)] for y in range(rows)]
    cursor = (min(model.cursor[0], columns - 1), min(model.cursor[1], rows - 1))
    return cells, cursor


def with_report(cells, cursor, text):
    """The screen after `text` was written at the cursor in the default
    colours by an ordinary terminal write with output processing (the
    program's report on standard error): wraps at the right edge, a line
    feed is CR LF, the bottom row scrolls in default blanks."""
    cells = [list(row) for row in cells]
    columns, rows = len(cells[0]), len(cells)
    x, y = cursor
    pending = False

    def line_feed():
        nonlocal y
        if y < rows - 1:
            y += 1
        else:
            del cells[0]
            cells.append([default_blank() for _ in range(columns)])

    for character in text:
        if character == "\n":
            x, pending = 0, False
            line_feed()
            continue
        if pending:
            x, pending = 0, False
            line_feed()
        cells[y][x] = Cell(character, DEFAULT, DEFAULT, False, False)
        if x == columns - 1:
            pending = True
        else:
            x += 1
    return cells, (x, y)
