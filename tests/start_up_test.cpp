// Whole runs of build/varnook that are settled before the terminal is
// touched (a name that cannot be shown, a malformed screen size, --help and
// --version), and runs on a screen of a fixed size.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/pty_run.h"
#include "support/scratch_folder.h"
#include "support/test_rig.h"
#include "support/vterm_terminal.h"

namespace varnook::testing {
namespace {

namespace fs = std::filesystem;

// The fixture adds nothing of its own: the tests take file(), path() and directory_ from the
// scratch folder fixture.
class StartUp : public ScratchFolderTest {};

// The bytes come back unchanged, with no line end conversion. A file that cannot be opened reads
// as empty text, so a caller cannot tell it from an empty file.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Text in colour all over a terminal, as a session leaves it before the
// program starts.
std::string earlier_session(int rows) {
    std::string text = "\x1b[H\x1b[2J";
    for (int row = 0; row < rows; ++row) {
        // The colour cycles through 30 to 37, so row 9 is "$ ls -l notes9.txt" in colour 31.
        text += "\x1b[3" + std::to_string(row % 8) + "m$ ls -l notes" + std::to_string(row) + ".txt\x1b[0m";
        // No line end follows the last row, as it would scroll the first row away. The cursor
        // stays in the bottom row, behind the text.
        if (row + 1 < rows) text += "\r\n";
    }
    return text;
}

// Every cell of both terminals, glyph and colours, and the cursor.
::testing::AssertionResult same_cells(const VtermTerminal& a, const VtermTerminal& b) {
    // The loops take their bounds from the first terminal, so both must have the same size. The
    // first cell that differs ends the comparison and is the one named.
    for (int row = 0; row < a.rows(); ++row) {
        for (int column = 0; column < a.columns(); ++column) {
            const ShownCell x = a.cell(column, row), y = b.cell(column, row);
            if (x.glyph != y.glyph || x.foreground != y.foreground || x.background != y.background ||
                x.blink != y.blink)
                return ::testing::AssertionFailure() << "cell " << column << "," << row << " changed";
        }
    }
    if (a.cursor_column() != b.cursor_column() || a.cursor_row() != b.cursor_row())
        return ::testing::AssertionFailure() << "the cursor moved";
    return ::testing::AssertionSuccess();
}

// Each case must end with status 1, its exact report on error output, nothing on the terminal and
// the terminal modes unchanged.
TEST_F(StartUp, MistakesAreReportedInOneLineWithTheScreenLeftAsItWas) {
    const std::string shown = file("shown.txt", "should not be shown\r\n");
    const std::string locked = file("locked.txt", "secret");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    ASSERT_EQ(chmod(directory_.c_str(), 0755), 0);  // the user nobody may look inside
    struct Case {
        const char* label;
        std::string name;
        std::string screen;  // VARNOOK_SCREEN, or empty for none
        std::string report;
        bool unprivileged = false;
    };
    const std::string screen_report = ": not COLUMNSxROWS with each from 1 to 256\n";
    // The runs have the scratch folder as working directory, so the bare name "-d" finds this
    // directory, while "-h" finds nothing and gets the hint about options.
    fs::create_directory(directory_ / "-d");
    // The size cases all name a file that does exist, so only the value of VARNOOK_SCREEN can be
    // what is reported. In the last case the ESC byte must come out as the four characters \x1b,
    // which keeps the report itself from clearing a screen.
    const Case cases[] = {
        {"a missing name", path("nonexistent"), "", "varnook: " + path("nonexistent") + ": No such file or directory\n"},
        {"a missing name like an option", "-h", "",
         "varnook: -h: No such file or directory (varnook takes no options; try 'varnook --help')\n"},
        {"a directory named like an option", "-d", "", "varnook: -d: Is a directory\n"},
        {"a directory", "/etc", "", "varnook: /etc: Is a directory\n"},
        {"a path through a file", shown + "/x", "", "varnook: " + shown + "/x: Not a directory\n"},
        {"no read permission", locked, "", "varnook: " + locked + ": Permission denied\n", true},
        {"a side of 0", shown, "0x25", "varnook: VARNOOK_SCREEN=0x25" + screen_report},
        {"no size at all", shown, "abc", "varnook: VARNOOK_SCREEN=abc" + screen_report},
        {"sides beyond 256", shown, "300x300", "varnook: VARNOOK_SCREEN=300x300" + screen_report},
        {"257 columns", shown, "257x25", "varnook: VARNOOK_SCREEN=257x25" + screen_report},
        {"blanks around", shown, " 80x25", "varnook: VARNOOK_SCREEN= 80x25" + screen_report},
        {"a sign", shown, "+80x25", "varnook: VARNOOK_SCREEN=+80x25" + screen_report},
        {"one side", shown, "80x", "varnook: VARNOOK_SCREEN=80x" + screen_report},
        {"escapes in the value", shown, "\x1b[2J", "varnook: VARNOOK_SCREEN=\\x1b[2J" + screen_report},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Root reads a file whatever its permission bits: the program runs as the user nobody then.
        if (c.unprivileged && !unprivileged_runs_possible()) {
            // The case is skipped with a note instead of failing, since it depends on the machine
            // and not on the program's answer.
            std::cout << "left out: " << c.label << " (the user nobody cannot start " << VARNOOK_BINARY << ")\n";
            continue;
        }
        PtyOptions options{
            .arguments = {c.name}, .unprivileged = c.unprivileged, .working_directory = directory_.string()};
        // Without a size the variable is not passed on at all. A variable that is set but empty
        // has its own test, AnEmptyScreenSizeIsNone.
        if (!c.screen.empty()) options.extra_environment = {"VARNOOK_SCREEN=" + c.screen};
        PtyRun run(options);
        EXPECT_EQ(run.finish(), 1);
        EXPECT_EQ(run.error_output(), c.report);
        EXPECT_EQ(run.output(), "");
        EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));

        // Both terminals get the same earlier session and only the second gets the program's
        // output on top, so any difference in cells or cursor comes from the program.
        VtermTerminal before(80, 25, GlyphSet::utf8), after(80, 25, GlyphSet::utf8);
        before.feed(earlier_session(25));
        after.feed(earlier_session(25) + run.output());
        EXPECT_TRUE(same_cells(before, after));
    }
}

// The working directory holds no file called --help or --version, so the words count as options.
// FilesNamedLikeOptionsAreShown covers the opposite case.
TEST_F(StartUp, HelpAndVersionAnswerOnStandardOutputWhenNoSuchFileExists) {
    struct Case {
        const char* argument;
        std::string answer_starts;
    };
    for (const Case& c : {Case{"--help", "usage: varnook [FILE]\n"}, Case{"--version", "varnook " VARNOOK_VERSION "\n"}}) {
        SCOPED_TRACE(c.argument);
        const std::string answer = path("answer.txt");
        // Standard output goes to a file here, which lets the test check that the answer arrives
        // there while the terminal receives nothing.
        PtyRun run({.arguments = {c.argument}, .output_file = answer, .working_directory = directory_.string()});
        EXPECT_EQ(run.finish(), 0);
        EXPECT_EQ(run.output(), "");
        EXPECT_EQ(run.error_output(), "");
        // Only the start is compared, so the rest of the help text can change without touching
        // this test.
        EXPECT_TRUE(read_file(answer).starts_with(c.answer_starts)) << read_file(answer);
        EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
    }
}

// The name is given relative to the scratch folder, where the file was just written. Finding both
// the title and the file's own text in the output shows that it was displayed and not taken as an
// option.
TEST_F(StartUp, FilesNamedLikeOptionsAreShown) {
    for (const char* name : {"--help", "--version"}) {
        SCOPED_TRACE(name);
        file(name, std::string("the file named ") + name);
        PtyRun run({.arguments = {name}, .working_directory = directory_.string()});
        EXPECT_EQ(run.finish(), 0);
        EXPECT_NE(run.output().find(shown_title), std::string::npos);
        EXPECT_NE(run.output().find(std::string("the file named ") + name), std::string::npos);
        EXPECT_EQ(run.error_output(), "");
    }
}

// Random files of @-codes, colours and clears, line ends and text.
std::string random_codes(unsigned seed, std::size_t length) {
    // The repeated @ makes up 4 of the 43 characters, so about one in eleven starts or ends a
    // possible code, and many codes come out malformed.
    static const std::string alphabet = "@@@@0123456789abcdefABCDEFLlSs\r\n\r\n\b xyz#\xb0\xdb\x01";
    // The generator's sequence is fixed by the C++ standard and is reduced with a plain remainder,
    // so a seed gives the same file with every library and a failure can be repeated.
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < length) text += alphabet[random() % alphabet.size()];
    return text;
}

// The same content goes through the real program on a pseudo-terminal and through the model in
// this process. The model's grid is then what the emulated terminal must show.
TEST_F(StartUp, AFixedScreenSizeIsDrawnTopLeftWithTheRestBlank) {
    struct Input {
        const char* label;
        std::string content;
    };
    const Input inputs[] = {
        {"palette demo", read_file(fs::path(VARNOOK_SOURCE_DIR) / "examples/palette.txt")},
        {"boxes demo", read_file(fs::path(VARNOOK_SOURCE_DIR) / "examples/boxes.txt")},
        // A line that fills 80 columns wraps; one of 80 bytes and CR LF leaves an empty row.
        {"full lines", std::string(120, 'w') + "\r\n" + std::string(80, 'x') + "\r\nafter the empty row\r\n"},
        {"random codes 1", random_codes(1, 400)},
        {"random codes 2", random_codes(2, 400)},
        {"random codes 3", random_codes(3, 400)},
    };
    struct Terminal {
        int columns;
        int rows;
        const char* term;
    };
    // The terminals are one larger than the 80x25 screen, one only half as wide, where columns
    // from 40 on are cut off, and the large one again under another TERM.
    for (const Terminal t : {Terminal{132, 50, "xterm-256color"}, Terminal{40, 25, "xterm-256color"},
                             Terminal{132, 50, "screen"}}) {
        for (const Input& input : inputs) {
            SCOPED_TRACE(std::string(input.label) + " in " + std::to_string(t.columns) + "x" +
                         std::to_string(t.rows) + " " + t.term);
            PtyRun run({.arguments = {file("case.txt", input.content)}, .term = t.term, .columns = t.columns,
                        .rows = t.rows, .extra_environment = {"VARNOOK_SCREEN=80x25"}});
            ASSERT_EQ(run.finish(), 0);

            // The model gets the fixed size, not the terminal's, because lines have to wrap at
            // column 80 whatever the real width.
            Rig model({"varnook", "case.txt"}, 80, 25);
            model.source.files["case.txt"] = input.content;
            ASSERT_EQ(model.run(), 0);

            VtermTerminal terminal(t.columns, t.rows, GlyphSet::utf8);
            // The earlier session fills the terminal first, so a cell outside the 80x25 area that
            // the program fails to clear shows up as a difference.
            terminal.feed(earlier_session(t.rows) + run.output());
            EXPECT_TRUE(shows_grid(terminal, model.console.grid(), GlyphSet::utf8));
        }
    }
}

// The terminal's own 60x10 must apply. The 70 letters then wrap after 60, and the line of exactly
// 60 leaves an empty row before "end"; at 80 columns neither would happen.
TEST_F(StartUp, AnEmptyScreenSizeIsNone) {
    const std::string content = std::string(70, 'w') + "\r\n" + std::string(60, 'x') + "\r\nend";
    PtyRun run({.arguments = {file("case.txt", content)}, .columns = 60, .rows = 10,
                .extra_environment = {"VARNOOK_SCREEN="}});
    ASSERT_EQ(run.finish(), 0);
    Rig model({"varnook", "case.txt"}, 60, 10);
    model.source.files["case.txt"] = content;
    ASSERT_EQ(model.run(), 0);
    VtermTerminal terminal(60, 10, GlyphSet::utf8);
    terminal.feed(run.output());
    EXPECT_TRUE(shows_grid(terminal, model.console.grid(), GlyphSet::utf8));
}

TEST_F(StartUp, AFixedScreenKeepsItsSizeWhenTheTerminalGrows) {
    // Lines of exactly 80 bytes and CR LF: on a wider screen there would be
    // no empty rows between them.
    std::string content;
    // Each of the 12 lines takes its own row and an empty one, 24 in all, so the text fits the 25
    // rows without scrolling.
    for (int line = 0; line < 12; ++line) {
        std::string text = "line " + std::to_string(line) + " ";
        content += "@1" + std::string(1, "9ABCDEF"[line % 7]) + "@" + text + std::string(80 - text.size(), '.') + "\r\n";
    }
    PtyRun run({.arguments = {file("lines.txt", content)}, .columns = 40, .rows = 25,
                .extra_environment = {"VARNOOK_SCREEN=80x25"}});
    // Waiting for the third line makes sure that drawing at the old size has begun before the
    // terminal grows.
    ASSERT_TRUE(run.wait_for("line 2 "));
    run.resize(100, 30);
    ASSERT_EQ(run.finish(), 0);

    Rig model({"varnook", "lines.txt"}, 80, 25);
    model.source.files["lines.txt"] = content;
    ASSERT_EQ(model.run(), 0);

    // After the resize the whole terminal is cleared and drawn again.
    const std::string clear = "\x1b[H\x1b[2J";
    const std::size_t redraw = run.output().rfind(clear);
    ASSERT_NE(redraw, std::string::npos);
    ASSERT_GT(redraw, run.output().find(clear));  // not the first clear
    // The bytes before the last clear were meant for 40 columns, so a fresh terminal of the new
    // size is fed only from there on. The earlier session beneath shows whether the clear reaches
    // all of it.
    VtermTerminal terminal(100, 30, GlyphSet::utf8);
    terminal.feed(earlier_session(30) + run.output().substr(redraw));
    EXPECT_TRUE(shows_grid(terminal, model.console.grid(), GlyphSet::utf8));
}

}  // namespace
}  // namespace varnook::testing
