// Signals and the break key under fire: whole runs of build/varnook in a
// pseudo-terminal, sent signals at awkward moments (inputs that write
// nothing, a terminal that does not drain, bursts, signals ignored or
// blocked at start), each checked for its way out and for the terminal's
// modes; and the break's bound on what is read, on the model screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "console/memory_display.h"
#include "support/pty_run.h"
#include "support/scratch_folder.h"
#include "support/test_rig.h"
#include "viewer/console_output.h"

namespace varnook::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

class Signals : public ScratchFolderTest {};

const std::string& title = shown_title;

std::string after_title(const PtyRun& run) {
    const std::size_t at = run.output().find(title);
    return at == std::string::npos ? std::string() : run.output().substr(at + title.size());
}

std::string repeated(const std::string& piece, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += piece;
    return all;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// How long `finish` took, with its exit code.
struct Ending {
    int code;
    milliseconds took;
};

Ending timed_finish(PtyRun& run, milliseconds limit = milliseconds(5000)) {
    const auto start = steady_clock::now();
    const int code = run.finish(limit);
    return {code, std::chrono::duration_cast<milliseconds>(steady_clock::now() - start)};
}

// --- Ctrl-C at the next pause, whatever the input holds ---

TEST_F(Signals, CtrlCEndsARunThatWritesNothingAtTheNextPause) {
    struct Case {
        const char* label;
        std::string content;  // a file; empty: the input named below
        bool quiet_pipe = false;
        bool quiet_fifo = false;
    };
    const Case cases[] = {
        {"a stream of colour codes", repeated("@07@", 20000)},
        {"a stream of clears", repeated("@0LS@", 20000)},
        {"a stream of swallowed codes", repeated("@1L@", 20000)},
        {"a pipe that stays quiet", "", true},
        {"a fifo whose writer stays quiet", "", false, true},
    };
    // The runs start together, so that their title pauses and the wait
    // below overlap.
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::unique_ptr<PtyRun>> runs;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        PtyOptions options;
        options.input_pipe = c.quiet_pipe;
        if (c.quiet_fifo) {
            options.arguments = {fifo};
        } else if (!c.quiet_pipe) {
            options.arguments = {file("codes-" + std::to_string(i) + ".txt", c.content)};
        }
        runs.push_back(std::make_unique<PtyRun>(options));
    }
    int writer = -1;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        ASSERT_TRUE(runs[i]->wait_for(title));
        if (cases[i].quiet_fifo) {
            ASSERT_TRUE(runs[i]->wait_until_opening());
            writer = ::open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(writer, 0);
        }
    }
    // Well into the input: past the title pause, in the copy or in the read.
    ::usleep(700'000);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        PtyRun& run = *runs[i];
        const std::size_t before_break = run.output().size();
        run.type("\x03");
        const Ending ending = timed_finish(run);
        EXPECT_EQ(ending.code, 255);
        EXPECT_LT(ending.took, milliseconds(1000));
        EXPECT_EQ(count_of(run.output().substr(before_break), "^C"), 1u) << run.output().substr(before_break);
        EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
    }
    if (writer >= 0) ::close(writer);
}

TEST_F(Signals, CtrlCInTheTitlePauseEndsARunOnAFifoWithoutWriterAtOnce) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PtyRun run({.arguments = {fifo}});
    ASSERT_TRUE(run.wait_for(title));
    run.type("\x03");
    const Ending ending = timed_finish(run);
    EXPECT_EQ(ending.code, 255);
    EXPECT_LT(ending.took, milliseconds(1000));
    EXPECT_NE(after_title(run).find("^C"), std::string::npos);
    EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
}

// A source of one byte a read that marks the break during read number
// `break_read`.
class BreakingSource final : public ByteSource {
public:
    BreakingSource(std::string bytes, int break_read) : bytes_(std::move(bytes)), break_read_(break_read) {}
    int open_read_only(const std::string&, int& error) override {
        error = ENOENT;
        return -1;
    }
    long read(int, std::uint8_t* buffer, std::size_t, int&) override {
        if (++reads == break_read_ && console != nullptr) console->on_break_key();
        if (offset_ >= bytes_.size()) return 0;
        buffer[0] = static_cast<std::uint8_t>(bytes_[offset_++]);
        return 1;
    }
    Console* console = nullptr;
    int reads = 0;

private:
    std::string bytes_;
    std::size_t offset_ = 0;
    int break_read_;
};

// A break marked while a byte is read: the viewer reads at most the rest of
// the code that byte belongs to (a code is read whole, without pauses), and
// ends at the next pause.
TEST(BreakKey, NoMoreIsReadAfterTheBreakThanTheCodeBeingRead) {
    struct Case {
        const char* label;
        std::string piece;
    };
    const Case cases[] = {
        {"colour codes", "@07@"}, {"clears", "@0LS@"}, {"swallowed codes", "@1L@"},
        {"echoed codes", "@xy@z"}, {"text", "text"},
    };
    for (const Case& c : cases) {
        for (int break_read = 1; break_read <= 12; ++break_read) {
            SCOPED_TRACE(std::string(c.label) + ", break in read " + std::to_string(break_read));
            BreakingSource source(repeated(c.piece, 50), break_read);
            ProcessFrame frame(CommandLine(), source);
            MemoryDisplay display(80, 25);
            RecordingPause pause;
            Console console(display, pause, [&frame](std::uint16_t code) { frame.exit_program(code); });
            Viewer viewer(frame, console);
            frame.init_frame();
            frame.terminate = [](int code) { throw ProcessEnded{code}; };
            console.start_console();
            bind_standard_output(frame.standard_output, console);
            source.console = &console;
            int code = -1;
            try {
                viewer.run_viewer();
            } catch (const ProcessEnded& ended) {
                code = ended.code;
            }
            EXPECT_EQ(code, 255);
            // The byte read at the break ends the text before a pause, or is one
            // of the first two of a code, whose last three bytes at most follow.
            EXPECT_LE(source.reads - break_read, 3);
        }
    }
}

// --- A terminal that does not drain cannot hold the exit ---

TEST_F(Signals, EndingSignalsEndARunWhoseTerminalDoesNotDrain) {
    enum class Stall { ctrl_s, ctrl_s_in_title_pause, nobody_reads };
    struct Case {
        int signal_number;
        int code;
        Stall stall;
    };
    const Case cases[] = {
        {SIGTERM, 128 + SIGTERM, Stall::ctrl_s},     {SIGHUP, 128 + SIGHUP, Stall::ctrl_s},
        {SIGQUIT, 128 + SIGQUIT, Stall::ctrl_s},     {SIGINT, 255, Stall::ctrl_s},
        {SIGINT, 255, Stall::ctrl_s_in_title_pause}, {SIGTERM, 128 + SIGTERM, Stall::ctrl_s_in_title_pause},
        {SIGTERM, 128 + SIGTERM, Stall::nobody_reads}, {SIGINT, 255, Stall::nobody_reads},
    };
    const auto label = [](const Case& c) {
        return std::string(strsignal(c.signal_number)) + ", stall " + std::to_string(static_cast<int>(c.stall));
    };
    // Without bce every clear paints each cell: a few clears of 200 x 100
    // fill whatever the terminal holds.
    const std::string clears = file("clears.txt", repeated("@1LS@", 50) + std::string(2000, 'a'));
    // The runs start together, so that their title pauses overlap.
    std::vector<std::unique_ptr<PtyRun>> runs;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        runs.push_back(std::make_unique<PtyRun>(
            PtyOptions{.arguments = {clears}, .term = "screen", .columns = 200, .rows = 100}));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (cases[i].stall == Stall::nobody_reads) continue;
        SCOPED_TRACE(label(cases[i]));
        ASSERT_TRUE(runs[i]->wait_for(title));
        runs[i]->type("\x13");
    }
    const auto signal_and_end = [&](std::size_t i) {
        const Case& c = cases[i];
        PtyRun& run = *runs[i];
        run.send_signal(c.signal_number);
        const auto start = steady_clock::now();
        // Reading nothing until the program has ended.
        while (kill(run.program_pid(), 0) == 0 && steady_clock::now() - start < seconds(5)) {
            std::string state;
            std::ifstream("/proc/" + std::to_string(run.program_pid()) + "/stat") >> state >> state >> state;
            if (state == "Z") break;
            ::usleep(5'000);
        }
        const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
        EXPECT_LT(took, milliseconds(1000));
        run.type("\x11");  // output on again, for what is left in the terminal
        EXPECT_EQ(run.finish(seconds(5)), c.code);
        EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
    };
    // The signals in the title pause first, while the pauses last; then
    // those sent once the others' output is held.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (cases[i].stall != Stall::ctrl_s_in_title_pause) continue;
        SCOPED_TRACE(label(cases[i]));
        ASSERT_TRUE(runs[i]->wait_until_pausing_unread());
        signal_and_end(i);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (cases[i].stall == Stall::ctrl_s_in_title_pause) continue;
        SCOPED_TRACE(label(cases[i]));
        ASSERT_TRUE(runs[i]->wait_until_output_blocked());
    }
    ::usleep(100'000);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (cases[i].stall == Stall::ctrl_s_in_title_pause) continue;
        SCOPED_TRACE(label(cases[i]));
        signal_and_end(i);
    }
}

// --- Bursts, and signals the program has no work for ---

TEST_F(Signals, AStreamOfInterruptsGivesOneBreakLineAnd255) {
    PtyRun run({.arguments = {file("long.txt", std::string(5000, 'a'))}});
    ASSERT_TRUE(run.wait_for("aaaa"));
    // A hundred back to back, then more until the program has ended: before
    // the break is acted on, while it is, and through the exit (an ended
    // program stays a zombie until finish() reaps it).
    for (int sent = 0; sent < 20000 && kill(run.program_pid(), SIGINT) == 0; ++sent) {
        if (sent < 100) continue;
        std::string state;
        std::ifstream("/proc/" + std::to_string(run.program_pid()) + "/stat") >> state >> state >> state;
        if (state == "Z") break;
    }
    EXPECT_EQ(run.finish(seconds(5)), 255);
    EXPECT_EQ(count_of(run.output(), "^C"), 1u);
    EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
}

// Terminating signals the program has no other work for end it as they
// would, and synchronous faults as the fault would (the modes put back in
// the handler): each with the modes as found.
TEST_F(Signals, TerminatingSignalsAndFaultsEndTheRunAsTheyWouldWithTheModesAsFound) {
    const int signal_numbers[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR,
                                  SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    // The runs start together, each in a terminal of its own, so that their
    // title pauses overlap; each is signalled as it copies (a run takes ten
    // seconds), then each is waited for.
    const std::string long_file = file("long.txt", std::string(5000, 'a'));
    std::vector<std::unique_ptr<PtyRun>> runs;
    for (std::size_t i = 0; i < std::size(signal_numbers); ++i)
        runs.push_back(std::make_unique<PtyRun>(PtyOptions{.arguments = {long_file}}));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(strsignal(signal_numbers[i]));
        ASSERT_TRUE(runs[i]->wait_for("aaaa"));
        runs[i]->send_signal(signal_numbers[i]);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int signal_number = signal_numbers[i];
        PtyRun& run = *runs[i];
        SCOPED_TRACE(strsignal(signal_number));
        EXPECT_EQ(run.finish(seconds(5)), 128 + signal_number);
        EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
    }
}

// --- What the program finds at start: signals ignored or blocked ---

TEST_F(Signals, SignalsIgnoredAtStartStayIgnoredAndBlockedOnesAreLetIn) {
    struct Case {
        const char* label;
        PtyOptions options;
        int signal_number;
        int code;
        bool break_line;
    };
    const Case cases[] = {
        {"SIGINT ignored", {.ignored_signals = {SIGINT}}, SIGINT, 0, false},
        {"SIGTERM ignored", {.ignored_signals = {SIGTERM}}, SIGTERM, 0, false},
        {"SIGTSTP ignored", {.job_control = true, .ignored_signals = {SIGTSTP}}, SIGTSTP, 0, false},
        {"SIGINT blocked", {.blocked_signals = {SIGINT}}, SIGINT, 255, true},
        {"SIGTERM blocked", {.blocked_signals = {SIGTERM}}, SIGTERM, 128 + SIGTERM, false},
    };
    // Started together, so that their title pauses and the runs that go on
    // to the end overlap: each is signalled as it copies, then each is
    // waited for.
    const std::string short_file = file("short.txt", std::string(300, 'a'));
    std::vector<std::unique_ptr<PtyRun>> runs;
    for (const Case& c : cases) {
        PtyOptions options = c.options;
        options.arguments = {short_file};
        runs.push_back(std::make_unique<PtyRun>(options));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        ASSERT_TRUE(runs[i]->wait_for("aaaa"));
        runs[i]->send_signal(cases[i].signal_number);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        PtyRun& run = *runs[i];
        SCOPED_TRACE(c.label);
        EXPECT_EQ(run.finish(seconds(10)), c.code);
        EXPECT_EQ(run.output().find("^C") != std::string::npos, c.break_line);
        EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
    }
}

// --- A stop is taken by the main flow: the terminal given back, then taken again ---

// SIGCONT found ignored still ends the stop's wait: the continue is
// handled whatever its disposition was.
TEST_F(Signals, AStopGivesTheTerminalBackAndAContinueTakesItAgain) {
    const bool continue_ignored[] = {false, true};
    const auto label = [](bool ignored) { return ignored ? "SIGCONT ignored at start" : "SIGCONT as found"; };
    // The runs start together and are stopped in turn, continued in turn,
    // then waited for: their title pauses and copies overlap.
    const std::string long_file = file("long.txt", "@1E@" + std::string(600, 'a'));
    std::vector<std::unique_ptr<PtyRun>> runs;
    for (const bool ignored : continue_ignored) {
        PtyOptions options{.arguments = {long_file}, .job_control = true};
        if (ignored) options.ignored_signals = {SIGCONT};
        runs.push_back(std::make_unique<PtyRun>(options));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(label(continue_ignored[i]));
        PtyRun& run = *runs[i];
        ASSERT_TRUE(run.wait_for("aaaa"));
        run.send_signal(SIGTSTP);
        ASSERT_TRUE(run.wait_until_stopped());
        EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now())) << "while stopped";
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(label(continue_ignored[i]));
        PtyRun& run = *runs[i];
        const std::size_t before_continue = run.output().size();
        run.send_signal(SIGCONT);
        ASSERT_TRUE(run.wait_until_running());
        ASSERT_TRUE(run.wait_until([&](const std::string& out) { return out.size() > before_continue + 100; }));
        EXPECT_FALSE(same_modes(run.modes_before(), run.modes_now())) << "the run's modes again";
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(label(continue_ignored[i]));
        EXPECT_EQ(runs[i]->finish(seconds(10)), 0);
        EXPECT_TRUE(same_modes(runs[i]->modes_before(), runs[i]->modes_now()));
    }
}

// A session leader on its terminal (as under setsid) is an orphaned process
// group: the system drops the stop, and no continue ever comes. The stop,
// sent or typed, gives the terminal back and takes it again at once, and
// the run goes on to its end.
TEST_F(Signals, AStopTheSystemDropsInAnOrphanedGroupLetsTheRunGoOn) {
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "Ctrl-Z typed" : "SIGTSTP sent");
        PtyRun run({.arguments = {file("long.txt", "@1E@" + std::string(600, 'a'))}});
        ASSERT_TRUE(run.wait_for("aaaa"));
        const std::size_t before_stop = run.output().size();
        if (typed) {
            run.type("\x1a");
        } else {
            run.send_signal(SIGTSTP);
        }
        EXPECT_TRUE(run.wait_until([&](const std::string& out) { return out.size() > before_stop + 200; }))
            << "nothing more was shown after the stop";
        EXPECT_FALSE(run.wait_until_stopped(milliseconds(50)));
        EXPECT_EQ(run.finish(seconds(10)), 0);
        EXPECT_TRUE(same_modes(run.modes_before(), run.modes_now()));
    }
}

// --- Inputs and displays that are not what they seem ---

TEST_F(Signals, ANonBlockingStandardInputWhoseDataComesLateIsShownWhole) {
    PtyRun run({.input_pipe = true, .input_nonblocking = true});
    ASSERT_TRUE(run.wait_for(title));
    ::usleep(800'000);
    const std::string text = "late, " + std::string(40, 'b') + " and whole";  // one row: shown as sent
    run.feed(text, true);
    EXPECT_EQ(run.finish(seconds(10)), 0);
    EXPECT_NE(after_title(run).find(text), std::string::npos);
    EXPECT_EQ(run.error_output(), "");
}

TEST_F(Signals, AFailedDisplayDoesNotHideTheOpenError) {
    const std::string missing = path("missing\xe2\x80\xae.txt");
    PtyRun run({.arguments = {missing}, .output_file = "/dev/full", .controlling_terminal = false});
    EXPECT_EQ(run.finish(), 1);
    EXPECT_EQ(run.error_output(), "varnook: " + path("missing\\u{202e}.txt") + ": No such file or directory\n");
}

}  // namespace
}  // namespace varnook::testing
