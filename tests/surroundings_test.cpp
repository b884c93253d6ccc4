// Whole runs of build/varnook in hostile surroundings: inputs that never end,
// block, fail or shrink; standard streams closed or elsewhere; no controlling
// terminal; a terminal that vanishes; a file name made of escape sequences.
// Each run must end with its documented exit code and, where the terminal is
// still there, give the terminal's modes back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "terminal/device.h"
#include "terminal/display.h"
#include "support/pty_run.h"
#include "support/scratch_folder.h"
#include "support/test_rig.h"
#include "support/vterm_terminal.h"
#include "viewer/viewer_driver.h"

namespace varnook::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

class Surroundings : public ScratchFolderTest {};

const std::string& title = shown_title;

// What the program sent after its title, or everything when no title came.
std::string after_title(const PtyRun& run) {
    const std::size_t at = run.output().find(title);
    return at == std::string::npos ? run.output() : run.output().substr(at + title.size());
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- Inputs that never end or never begin: Ctrl-C ends them with 255 ---

TEST_F(Surroundings, AnEndlessInputStopsAtCtrlC) {
    PtyRun run({.arguments = {"/dev/zero"}});
    ASSERT_TRUE(run.wait_for(title));
    // Well into the endless part: NUL bytes move the cursor on as blanks.
    ASSERT_TRUE(run.wait_until([](const std::string& out) {
        const std::size_t at = out.find(title);
        return at != std::string::npos && out.size() > at + title.size() + 100;
    }));
    run.type("\x03");
    EXPECT_EQ(run.finish(seconds(5)), 255);
    EXPECT_NE(after_title(run).find("^C"), std::string::npos);
    EXPECT_EQ(run.error_output(), "");
    EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
}

TEST_F(Surroundings, AFifoIsReadFromItsWriter) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PtyRun run({.arguments = {fifo}});
    ASSERT_TRUE(run.wait_until_opening());
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string text = "through a fifo";
    ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(writer);
    EXPECT_EQ(run.finish(), 0);
    EXPECT_NE(after_title(run).find(text), std::string::npos);
    EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
}

TEST_F(Surroundings, CtrlCEndsTheWaitForAFifoWithoutAWriter) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PtyRun run({.arguments = {fifo}});
    ASSERT_TRUE(run.wait_for(title));
    ASSERT_TRUE(run.wait_until_opening());
    run.type("\x03");
    EXPECT_EQ(run.finish(seconds(5)), 255);
    EXPECT_NE(after_title(run).find("^C"), std::string::npos);
    EXPECT_EQ(run.error_output(), "");
    EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
}

// A first screen larger than the terminal's line discipline holds (without
// bce every cell of the clear is painted: some 7 KB) waits in the driver's
// queue while nothing reads the terminal; Ctrl-C must not throw it away.
TEST_F(Surroundings, CtrlCKeepsTheOutputQueuedOnAnUnreadTerminal) {
    const int columns = 132, rows = 50;
    PtyRun run({.arguments = {file("x.txt", "xyz")}, .term = "screen", .columns = columns, .rows = rows});
    ASSERT_TRUE(run.wait_until_pausing_unread());  // the title pause, the clear and the title queued
    run.type("\x03");
    EXPECT_EQ(run.finish(seconds(5)), 255);

    Rig model({"varnook", "x.txt"}, columns, rows);
    model.source.files["x.txt"] = "xyz";
    model.pause.during = [&](unsigned) {
        if (model.pause.pauses.size() == 1) model.console.on_break_key();
    };
    ASSERT_EQ(model.run(), 255);
    VtermTerminal terminal(columns, rows, GlyphSet::utf8);
    terminal.feed(run.output());
    EXPECT_TRUE(shows_grid(terminal, model.console.grid(), GlyphSet::utf8));
    EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
}

// --- Inputs that cannot be opened or read: 1 and one line on standard error ---

TEST_F(Surroundings, AnInputThatCannotBeReadEndsWithOneAndSaysWhy) {
    struct Case {
        const char* label;
        std::string name;
        const char* reason;
    };
    const Case cases[] = {
        {"a read that fails", "/proc/self/mem", "Input/output error"},  // the program's own address 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PtyRun run({.arguments = {c.name}});
        EXPECT_EQ(run.finish(), 1);
        EXPECT_EQ(run.error_output(), "varnook: " + c.name + ": " + c.reason + "\n");
        EXPECT_NE(run.output().find(title), std::string::npos);
        EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
    }
}

// Root reads a file whatever its permission bits, so as root the program runs
// as the user nobody here.
TEST_F(Surroundings, AFileWithoutReadPermissionEndsWithOne) {
    if (!unprivileged_runs_possible()) GTEST_SKIP() << "the user nobody cannot start " << VARNOOK_BINARY;
    const std::string locked = file("locked.txt", "secret");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    PtyRun run({.arguments = {locked}, .unprivileged = true});
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(run.error_output(), "varnook: " + locked + ": Permission denied\n");
    EXPECT_EQ(run.output().find("secret"), std::string::npos);
    EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
}

TEST_F(Surroundings, AFileThatShrinksWhileItIsReadEndsWhereItNowEnds) {
    // The program reads 128 bytes at a time: the b's are four blocks away
    // when the first a's show.
    const std::string shrinking = file("shrinking.txt", std::string(512, 'a') + std::string(20000, 'b'));
    PtyRun run({.arguments = {shrinking}});
    ASSERT_TRUE(run.wait_for("aaaa"));
    ASSERT_EQ(truncate(shrinking.c_str(), 0), 0);
    EXPECT_EQ(run.finish(seconds(10)), 0);
    EXPECT_EQ(after_title(run).find('b'), std::string::npos);
    EXPECT_EQ(run.error_output(), "");
    EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
}

TEST_F(Surroundings, AMissingNameMadeOfEscapeSequencesIsReportedEscaped) {
    const std::string name = path("\x1b]2;owned\x07\x1b[2J\x9b" "31m\xc3\xa9nd\r");
    const std::string escaped = path("\\x1b]2;owned\\x07\\x1b[2J\\x9b31m\xc3\xa9nd\\x0d");
    const std::string report = "varnook: " + escaped + ": No such file or directory";
    {
        PtyRun run({.arguments = {name}});
        EXPECT_EQ(run.finish(), 1);
        EXPECT_EQ(run.error_output(), report + "\n");
    }
    {
        SCOPED_TRACE("standard error on the terminal");
        PtyRun run({.arguments = {name}, .error_on_terminal = true});
        EXPECT_EQ(run.finish(), 1);
        EXPECT_NE(run.output().find(report), std::string::npos) << run.output();
        EXPECT_EQ(run.output().find("\x1b]"), std::string::npos);
        EXPECT_EQ(run.output().find("\x9b"), std::string::npos);
        EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
    }
}

// --- Standard streams closed, and no controlling terminal ---

TEST_F(Surroundings, ClosedStandardStreams) {
    const std::string text = file("a.txt", "still shown");
    struct Case {
        const char* label;
        PtyOptions options;
        int code;
        std::string error;
        bool shown;
    };
    const Case cases[] = {
        {"standard input closed, read", {.close_input = true}, 1,
         "varnook: standard input: Bad file descriptor\n", false},
        {"standard input closed, a file named", {.arguments = {text}, .close_input = true}, 0, "", true},
        {"standard output closed", {.arguments = {text}, .close_output = true}, 0, "", true},
    };
    // Started together, waited for in turn.
    std::vector<std::unique_ptr<PtyRun>> runs;
    for (const Case& c : cases) runs.push_back(std::make_unique<PtyRun>(c.options));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        PtyRun& run = *runs[i];
        SCOPED_TRACE(c.label);
        EXPECT_EQ(run.finish(), c.code);
        EXPECT_EQ(run.error_output(), c.error);
        EXPECT_NE(run.output().find(title), std::string::npos);
        EXPECT_EQ(after_title(run).find("still shown") != std::string::npos, c.shown);
        EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
    }
}

TEST_F(Surroundings, WithoutAControllingTerminalStandardOutputIsTheDisplay) {
    const std::string text = file("a.txt", "on standard output");
    PtyRun run({.arguments = {text}, .controlling_terminal = false});
    EXPECT_EQ(run.finish(), 0);
    EXPECT_NE(after_title(run).find("on standard output"), std::string::npos);
    EXPECT_EQ(run.error_output(), "");
    EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
}

TEST_F(Surroundings, WithoutAnyTerminalAFileGetsTheScreenOfEightyByTwentyFive) {
    const std::string content = "@1E@in a file\r\n@4F@" + std::string(100, 'w');
    const std::string output = path("out.txt");
    PtyRun run({.arguments = {file("a.txt", content)}, .output_file = output, .controlling_terminal = false});
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.output().find(title), std::string::npos) << "nothing on the terminal";
    EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));

    Rig model({"varnook", "a.txt"});
    model.source.files["a.txt"] = content;
    ASSERT_EQ(model.run(), 0);
    VtermTerminal terminal(80, 25, GlyphSet::utf8);
    terminal.feed(read_file(output));
    EXPECT_TRUE(shows_grid(terminal, model.console.grid(), GlyphSet::utf8));
}

TEST_F(Surroundings, WithoutAnyDisplayTheRunEndsWithOne) {
    PtyRun run({.arguments = {file("a.txt", "nowhere to go")}, .close_output = true, .controlling_terminal = false});
    EXPECT_EQ(run.finish(seconds(10)), 1);
    EXPECT_EQ(run.output(), "");
    EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
}

// --- The terminal vanishes during the run: the program ends, it does not pace on ---

TEST_F(Surroundings, ATerminalThatVanishesEndsTheRun) {
    // Long enough to pace on for minutes.
    const std::string text = "shown\r\n" + std::string(100000, 'a');
    const std::string silent = "shown\r\n" + [] {
        std::string codes;
        for (int i = 0; i < 30000; ++i) codes += "@07@";  // colours only: nothing to write
        return codes;
    }();
    struct Case {
        const char* label;
        std::string content;
        PtyOptions options;
        int code;
    };
    const Case cases[] = {
        {"the hang-up's SIGHUP", text, {}, 128 + SIGHUP},
        {"SIGHUP ignored: the next write fails", text, {.ignore_hangup = true}, 1},
        {"no SIGHUP comes: the next write fails", text, {.under_session_leader = true}, 1},
        {"no SIGHUP comes and nothing is written", silent, {.under_session_leader = true}, 1},
        {"SIGHUP ignored and nothing is written", silent, {.ignore_hangup = true}, 1},
    };
    // One at a time: the hang-up's SIGHUP comes a moment after the terminal
    // reads as hung up, and other runs beside it make that moment longer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PtyOptions options = c.options;
        options.arguments = {file("long.txt", c.content)};
        PtyRun run(options);
        ASSERT_TRUE(run.wait_for("shown\r\n"));  // the carriage return and line feed written too
        run.hang_up();
        EXPECT_EQ(run.finish(seconds(10)), c.code);
        EXPECT_EQ(run.error_output(), "");
    }
}

// --- The same in-process: how the display finds that its terminal is gone ---

TEST(VanishingDisplay, IsFoundGoneWithoutWaiting) {
    struct Case {
        const char* label;
        int fd;
        bool gone;
    };
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int hung_master = -1, hung_slave = -1;
    ASSERT_EQ(openpty(&hung_master, &hung_slave, nullptr, nullptr, nullptr), 0);
    ::close(hung_master);
    int pipe_with_reader[2], pipe_without_reader[2];
    ASSERT_EQ(pipe(pipe_with_reader), 0);
    ASSERT_EQ(pipe(pipe_without_reader), 0);
    ::close(pipe_without_reader[0]);
    char path[] = "/tmp/varnook_display_XXXXXX";
    const int regular = mkstemp(path);
    ASSERT_GE(regular, 0);
    const int closed = dup(regular);
    ::close(closed);

    for (const Case& c : {Case{"a terminal", slave, false}, Case{"a terminal hung up", hung_slave, true},
                          Case{"a pipe with a reader", pipe_with_reader[1], false},
                          Case{"a pipe without a reader", pipe_without_reader[1], true},
                          Case{"a file", regular, false}, Case{"a closed descriptor", closed, true}})
        EXPECT_EQ(TerminalDevice(c.fd).gone(), c.gone) << c.label;

    for (const int fd : {master, slave, hung_slave, pipe_with_reader[0], pipe_with_reader[1], pipe_without_reader[1],
                         regular})
        ::close(fd);
    std::remove(path);
}

TEST(VanishingDisplay, AHangUpIsFoundAtTheNextPauseEvenWithNothingWritten) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = 20;
    size.ws_row = 5;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    int failures = 0;
    TerminalDisplay display(TerminalDevice(slave), builtin_ansi_description(), GlyphSet::utf8, [&] { ++failures; });
    FakeSource source;
    ProcessFrame frame(CommandLine(), source);
    RecordingPause pause;
    Console console(display, pause, [&frame](std::uint16_t code) { frame.exit_program(code); });
    console.start_console();
    console.clear_window();

    console.pause_ms(2);
    EXPECT_EQ(failures, 0) << "the terminal is still there";
    ::close(master);
    console.set_foreground(14);  // a colour code: nothing to write
    console.pause_ms(2);
    EXPECT_EQ(failures, 1);
    console.pause_ms(2);
    EXPECT_EQ(failures, 1) << "it fails once";
    ::close(slave);
}

}  // namespace
}  // namespace varnook::testing
