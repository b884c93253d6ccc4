// Whole runs of build/varnook in a pseudo-terminal that is its controlling
// terminal: the ways in, the ways out, the exit codes and the modes.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "support/pty_run.h"
#include "support/scratch_folder.h"
#include "support/strict_terminal.h"
#include "support/test_rig.h"
#include "support/vterm_terminal.h"
#include "viewer/viewer_driver.h"

namespace varnook::testing {
namespace {

namespace fs = std::filesystem;

// The tests take their input paths from this fixture: file() gives the path of a file with the
// content passed, while path() is used for names that must not exist yet or that the run itself is
// to fill.
class WholeRun : public ScratchFolderTest {};

const std::string& title = shown_title;

// The terminal modes are compared before and after the run, as a viewer that ended without putting
// them back would leave the user's shell with altered input handling.
TEST_F(WholeRun, ShowsAFileNamedByItsArgumentAndExitsZero) {
    PtyRun run({.arguments = {file("a.txt", "Hello\r\n")}});
    EXPECT_EQ(run.finish(), 0);
    EXPECT_NE(run.output().find(title), std::string::npos);
    EXPECT_NE(run.output().find("Hello"), std::string::npos);
    EXPECT_EQ(run.error_output(), "");
    EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
}

TEST_F(WholeRun, ReadsRedirectedStandardInput) {
    PtyRun run({.input_file = file("in.txt", "redirected")});
    EXPECT_EQ(run.finish(), 0);
    EXPECT_NE(run.output().find("redirected"), std::string::npos);
}

// Each piece must show up on the screen before the next one is fed, so the three cannot merge into
// a single read, and the viewer has to show what it has without waiting for the end of the input.
TEST_F(WholeRun, ReadsAPipeThatDeliversInSmallPieces) {
    PtyRun run({.input_pipe = true});
    ASSERT_TRUE(run.wait_for(title));
    for (const std::string piece : {"pi", "ec", "es"}) {
        run.feed(piece);
        ASSERT_TRUE(run.wait_for(piece));
    }
    run.feed("", true);
    EXPECT_EQ(run.finish(), 0);
}

// The in-memory run shows the title before it ends with 1; the real program has to find the
// missing file earlier, so that the terminal gets no byte at all.
TEST_F(WholeRun, ANameThatOpensNothingEndsWithOneAndOneLineOnStandardError) {
    const std::string missing = path("missing.txt");
    PtyRun run({.arguments = {missing}});
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(run.error_output(), "varnook: " + missing + ": No such file or directory\n");
    EXPECT_EQ(run.output(), "");  // reported before the terminal is touched
    EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
}

TEST_F(WholeRun, AnEmptyFileShowsOnlyTheTitle) {
    PtyRun run({.arguments = {file("empty.txt", "")}});
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.error_output(), "");
}

TEST_F(WholeRun, StopsAtAnEndOfFileByte) {
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the "af" of "after" would become part of the escape.
    PtyRun run({.arguments = {file("z.txt", "before\x1a" "after")}});
    EXPECT_EQ(run.finish(), 0);
    EXPECT_NE(run.output().find("before"), std::string::npos);
    EXPECT_EQ(run.output().find("after"), std::string::npos);
}

TEST_F(WholeRun, TakesOnlyTheFirstArgumentWholeWithItsBlank) {
    PtyRun run({.arguments = {file("with blank.txt", "first"), file("second.txt", "second")}});
    EXPECT_EQ(run.finish(), 0);
    EXPECT_NE(run.output().find("first"), std::string::npos);
    EXPECT_EQ(run.output().find("second"), std::string::npos);
}

TEST_F(WholeRun, CtrlCDuringTheTitlePauseEndsTheRunThereWithTheBreakLine) {
    PtyRun run({.arguments = {file("x.txt", "xyz")}});
    // The key must come after the title and within the pause that follows it. This also guarantees
    // that the search for the title below succeeds, so the substring starts right behind it.
    ASSERT_TRUE(run.wait_for(title));
    run.type("\x03");
    EXPECT_EQ(run.finish(), 255);
    const std::string after_title = run.output().substr(run.output().find(title) + title.size());
    EXPECT_NE(after_title.find("^C"), std::string::npos) << after_title;
    // The file starts with x, so no x after the title means that none of its text was shown.
    EXPECT_EQ(after_title.find('x'), std::string::npos);
    EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
}

TEST_F(WholeRun, CtrlCWhileWaitingForTheTerminalEndsTheWaitAtOnce) {
    PtyRun run({});
    ASSERT_TRUE(run.wait_for(title));
    // Waiting for the title alone is not enough: the key could still fall into the title pause,
    // which the test above covers. Here the viewer must already be blocked in its read of the
    // terminal.
    ASSERT_TRUE(run.wait_until_reading(STDIN_FILENO));
    run.type("\x03");
    EXPECT_EQ(run.finish(std::chrono::seconds(5)), 255);
    EXPECT_NE(run.output().find("^C"), std::string::npos);
    EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
}

// A run ended by a signal is expected to report 128 plus the signal's number, as shells do: 143
// for SIGTERM (15) and 129 for SIGHUP (1).
TEST_F(WholeRun, EndingSignalsPutTheModesBackAndEndAsTheSignalWould) {
    const int signal_numbers[] = {SIGTERM, SIGHUP};
    // Started together, signalled in turn as they copy, then waited for.
    std::vector<std::unique_ptr<PtyRun>> runs;
    // At the pause of 2 ms a byte that the in-memory tests record, 5000 bytes take about 10
    // seconds, so each run is still copying when its signal arrives.
    for (std::size_t i = 0; i < std::size(signal_numbers); ++i)
        runs.push_back(std::make_unique<PtyRun>(PtyOptions{.arguments = {file("long.txt", std::string(5000, 'a'))}}));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ASSERT_TRUE(runs[i]->wait_for("aaaa"));
        runs[i]->send_signal(signal_numbers[i]);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i]->finish(), 128 + signal_numbers[i]);
        EXPECT_TRUE(same_modes(runs[i]->modes_before(), runs[i]->modes_now())) << signal_numbers[i];
    }
}

// The picture goes to the controlling terminal and not to standard output, so the redirected file
// must exist but stay empty.
TEST_F(WholeRun, KeepsTheScreenWhenStandardOutputIsRedirected) {
    const std::string output = path("out.txt");
    PtyRun run({.arguments = {file("a.txt", "on screen")}, .output_file = output});
    EXPECT_EQ(run.finish(), 0);
    EXPECT_NE(run.output().find("on screen"), std::string::npos);
    EXPECT_EQ(fs::file_size(output), 0u);
}

// Binary mode keeps every byte as it is, carriage returns included. A file that cannot be opened
// gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each content runs twice, once through the real program in a pseudo-terminal and once through the
// in-memory model. The program's output is then replayed into a terminal emulator, whose screen
// must match the model's grid.
TEST_F(WholeRun, LeavesOnTheTerminalTheScreenTheModelComputes) {
    struct Case {
        const char* label;
        std::string content;
        int columns;
        int rows;
        const char* term;
    };
    // In the last case 150 w fill exactly five rows of 30 columns, and the seven line feeds after
    // them outnumber the six rows, so the screen must scroll while the blue background is set.
    const Case cases[] = {
        {"palette demo", read_file(fs::path(VARNOOK_SOURCE_DIR) / "examples/palette.txt"), 80, 25, "xterm-256color"},
        {"boxes demo, 8 colours", read_file(fs::path(VARNOOK_SOURCE_DIR) / "examples/boxes.txt"), 80, 25, "xterm"},
        {"scrolling on blue, wrapping", "@1E@" + std::string(150, 'w') + "\r\n\n\n\n\n\n\nend@4F@x\by", 30, 6,
         "xterm-256color"},
    };
    // The runs start together and are waited for in turn: they overlap.
    std::vector<std::unique_ptr<PtyRun>> runs;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The index in the name keeps the files of overlapping runs apart; a shared name would let
        // one case overwrite another's input.
        runs.push_back(std::make_unique<PtyRun>(PtyOptions{.arguments = {file("case-" + std::to_string(i) + ".txt", c.content)},
                                                           .term = c.term, .columns = c.columns, .rows = c.rows}));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        PtyRun& run = *runs[i];
        SCOPED_TRACE(c.label);
        ASSERT_EQ(run.finish(), 0);

        const std::string name = "case-" + std::to_string(i) + ".txt";
        Rig model({"varnook", name}, c.columns, c.rows);
        // The model reads from memory, so the key must equal the name given as its argument; no
        // file of that name is opened.
        model.source.files[name] = c.content;
        ASSERT_EQ(model.run(), 0);

        // The emulator needs the same size as the pseudo-terminal, or lines would wrap and scroll
        // at other places than in the run.
        VtermTerminal terminal(c.columns, c.rows, GlyphSet::utf8);
        terminal.feed(run.output());
        EXPECT_TRUE(shows_grid(terminal, model.console.grid(), GlyphSet::utf8));
    }
}

TEST_F(WholeRun, SendsOnlyItsOwnSequencesForEveryByteValue) {
    // Every byte value as a shown byte: 26 (the end) and '@' (a code) shown
    // through echoed codes.
    std::string content;
    for (int byte = 0; byte < 256; ++byte) {
        // Put in directly, 26 would end the run early and '@' would start a code that swallows its
        // neighbours.
        if (byte != 26 && byte != '@') content += static_cast<char>(byte);
    }
    // Split after the escape because the digit 2 would otherwise be read as part of it.
    content += "@1\x1a" "2@@@@@";
    const char* const terms[] = {"xterm-256color", "screen"};
    // Started together, waited for in turn.
    std::vector<std::unique_ptr<PtyRun>> runs;
    for (const char* term : terms)
        runs.push_back(std::make_unique<PtyRun>(PtyOptions{.arguments = {file("bytes.txt", content)}, .term = term}));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const char* term = terms[i];
        PtyRun& run = *runs[i];
        SCOPED_TRACE(term);
        ASSERT_EQ(run.finish(), 0);
        EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));

        Rig model({"varnook", "bytes.txt"});
        model.source.files["bytes.txt"] = content;
        ASSERT_EQ(model.run(), 0);

        // The two terminals differ in erasing: for "screen" the erased cells do not take the
        // current background colour. Deferred wrap keeps the cursor in the last column until the
        // next glyph arrives.
        StrictTerminal terminal(80, 25, GlyphSet::utf8,
                                {.background_colour_erase = std::string(term) != "screen", .deferred_wrap = true});
        terminal.feed(run.output());
        // Control bytes in the content, such as 27, would start sequences of their own if they
        // were passed on raw; the strict terminal lists whatever it does not accept.
        EXPECT_EQ(terminal.errors(), std::vector<std::string>{});
        // Byte 7 occurs once in the content, so one bell is due; more would mean that the viewer's
        // own sequences ring it too.
        EXPECT_EQ(terminal.bells(), 1);
        EXPECT_TRUE(shows_grid(terminal, model.console.grid(), GlyphSet::utf8));
    }
}

}  // namespace
}  // namespace varnook::testing
