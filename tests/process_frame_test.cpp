// The process frame's exit (the order of the closes, a break at the exit,
// the report of a failed input, the exit code) and the command line.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "process/command_line.h"
#include "process/process_frame.h"
#include "support/test_rig.h"

namespace varnook {
namespace {

using testing::ProcessEnded;
using testing::Rig;

// Runs the frame's exit and checks what it leaves behind: the code the process ended with, the
// text on standard error, the bytes on the display and how often the display was released. The
// test process itself must live on, so exit_code_of hands the code back, and the one test that
// builds its frame by hand has terminate throw it. What happened before the exit, a failed input
// or a pending break, decides the outcome. The tests at the end take the wording of the report and
// the command line on their own.
std::string shown(const Rig& rig) { return std::string(rig.display.written.begin(), rig.display.written.end()); }

// Runs the exit with `code` and returns the code the process ended with;
// `report` receives what went to standard error.
int exit_with(Rig& rig, std::uint16_t code, std::string& report) {
    ::testing::internal::CaptureStderr();
    // The code is kept in a variable so that the capture, which has to be ended after the exit,
    // covers all that the exit writes.
    const int ended = rig.exit_code_of([&] { rig.frame.exit_program(code); });
    report = ::testing::internal::GetCapturedStderr();
    return ended;
}

TEST(ProcessFrameExit, EndsWithTheLowEightBitsOfTheCode) {
    struct Case {
        std::uint16_t code;
        int status;
    };
    // 300 is 256 + 44 and ends with 44; 256 ends with 0 and so looks like success from outside,
    // while frame.exit_code keeps the full number.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{255, 255}, Case{256, 0}, Case{300, 44}}) {
        SCOPED_TRACE(c.code);
        Rig rig;
        std::string report;

        EXPECT_EQ(exit_with(rig, c.code, report), c.status);
        EXPECT_EQ(rig.frame.exit_code, c.code);
        EXPECT_EQ(report, "");
        EXPECT_FALSE(rig.frame.standard_input_open);
        EXPECT_FALSE(rig.frame.standard_output.is_open);
        EXPECT_EQ(rig.display.releases, 1);
    }
}

TEST(ProcessFrameExit, ClosesStandardInputBeforeStandardOutput) {
    Rig rig;
    // The routine in place is kept and called from the replacement; without that the display would
    // not be released and the last check would fail.
    auto release = rig.frame.standard_output.routines.close;
    std::vector<bool> input_open_at_close;
    rig.frame.standard_output.routines.close = [&](TextStream& stream) {
        input_open_at_close.push_back(rig.frame.standard_input_open);
        release(stream);
    };

    EXPECT_EQ(rig.exit_code_of([&] { rig.frame.exit_program(0); }), 0);
    // One entry means that the output was closed exactly once; false means that the input was
    // closed by then.
    EXPECT_EQ(input_open_at_close, std::vector<bool>{false});
    EXPECT_EQ(rig.display.releases, 1);
}

TEST(ProcessFrameExit, BreakPendingAtTheExitWritesTheBreakLineAndEndsWith255) {
    // 3 is here to show that a break also wins over a code that already stands for a failure.
    for (const std::uint16_t code : {std::uint16_t{0}, std::uint16_t{3}}) {
        SCOPED_TRACE(code);
        Rig rig;
        rig.frame.standard_output.write(std::uint8_t{'x'});
        // Pressed after the last write of the program, so it is left to the exit to notice the
        // break and write its line.
        rig.console.on_break_key();
        std::string report;

        EXPECT_EQ(exit_with(rig, code, report), 255);
        EXPECT_EQ(rig.frame.exit_code, 255);
        EXPECT_EQ(shown(rig), "x^C\r\n");
        EXPECT_EQ(rig.row_text(0), "x^C");
        // The line's CR and LF take the cursor from behind "x^C" to the start of the next row.
        EXPECT_EQ(rig.cursor(), (CellPosition{0, 1}));
        EXPECT_EQ(rig.display.discards, 1);
        EXPECT_EQ(rig.display.releases, 1);
        EXPECT_EQ(report, "");
    }
}

TEST(ProcessFrameExit, BreakWithAMissingFileEndsWith255AndNoReport) {
    Rig rig;
    rig.frame.input.open_input("missing.txt");
    ASSERT_EQ(rig.frame.io_error, ENOENT);
    // Without this the missing file would be reported and end with 1; the break takes the place of
    // both.
    rig.console.on_break_key();
    std::string report;

    EXPECT_EQ(exit_with(rig, 0, report), 255);
    EXPECT_EQ(shown(rig), "^C\r\n");
    EXPECT_EQ(rig.display.releases, 1);
    EXPECT_EQ(report, "");
}

TEST(ProcessFrameExit, FailedInputIsReportedAndTurnsASuccessInto1) {
    struct Case {
        const char* label;
        std::string argument;
        int failing_read;
        std::uint16_t code;
        bool needs_line_end;
        int status;
        std::string report;
    };
    // The missing files never come to a read, so they give 0 as the failing read; standard input
    // fails its very first.
    const Case cases[] = {
        {"missing file", "missing.txt", 0, 0, false, 1, "varnook: missing.txt: No such file or directory\n"},
        {"standard input", "", 1, 0, false, 1, "varnook: standard input: Input/output error\n"},
        {"cursor mid-line", "missing.txt", 0, 0, true, 1, "\nvarnook: missing.txt: No such file or directory\n"},
        {"code already set", "missing.txt", 0, 3, false, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig;
        rig.source.fail_read_number = c.failing_read;
        // Stands in for the question whether the cursor is in mid-line. On true the report starts
        // with a newline, so that it does not run on behind text already shown.
        rig.frame.report_needs_line_end = [&] { return c.needs_line_end; };
        rig.frame.input.open_input(c.argument);
        // Opening standard input makes no request, so its failure only comes up with this first
        // read. For a missing file the error is already set and the call changes nothing.
        rig.frame.input.at_end();
        ASSERT_NE(rig.frame.io_error, 0);
        std::string report;

        // A failure turns only code 0 into 1. The case with code 3 ends with 3 and prints no
        // report.
        EXPECT_EQ(exit_with(rig, c.code, report), c.status);
        EXPECT_EQ(report, c.report);
        EXPECT_EQ(rig.display.releases, 1);
    }
}

// Reads that fail with a code of the caller's choice.
class FailingSource final : public ByteSource {
public:
    // Named files cannot be opened here at all, so the chosen code is reached through standard
    // input, which needs no open request.
    explicit FailingSource(int code) : code_(code) {}
    int open_read_only(const std::string&, int& error) override {
        error = ENOENT;
        return -1;
    }
    long read(int, std::uint8_t*, std::size_t, int& error) override {
        error = code_;
        return -1;
    }

private:
    int code_;
};

// The stream's own not-open code and a platform read failure are told
// apart in the report, although the platform may use the same number
// (ECONNRESET is 104 here: standard input a socket that was reset).
TEST(ProcessFrameExit, ReportGivesThePlatformsReasonForAReadFailure) {
    struct Case {
        const char* label;
        bool opened;
        int read_error;
        std::string report;
    };
    const Case cases[] = {
        {"connection reset", true, ECONNRESET,
         "varnook: standard input: " + std::string(std::strerror(ECONNRESET)) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FailingSource source(c.read_error);
        ProcessFrame frame(CommandLine(), source);
        frame.init_frame();
        // Throwing gets control out of exit_program without ending the test process, and carries
        // the code to the catch below.
        frame.terminate = [](int code) { throw ProcessEnded{code}; };
        if (c.opened) frame.input.open_input("");
        // Makes the read that fails; until then the frame has no error to report.
        frame.input.at_end();

        ::testing::internal::CaptureStderr();
        // No exit ends with -1, so an exit_program that simply returned would fail the check for
        // 1.
        int status = -1;
        try {
            frame.exit_program(0);
        } catch (const ProcessEnded& ended) {
            status = ended.code;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.report);
        EXPECT_EQ(status, 1);
    }
}

// Model runs go on side by side on several threads of one process: neither
// the start nor the exit of a frame may touch a signal's disposition or the
// signal mask.
TEST(ProcessFrameExit, ChangesNoSignalDispositionNorTheMask) {
    auto dispositions = [] {
        std::vector<std::pair<void*, int>> all;
        for (int number = 1; number < NSIG; ++number) {
            // Zeroed first: for a number that sigaction refuses, the entry is then the same in
            // every list and cannot cause a false difference.
            struct sigaction action {};
            sigaction(number, nullptr, &action);
            all.emplace_back(reinterpret_cast<void*>(action.sa_handler), action.sa_flags);
        }
        return all;
    };
    auto mask = [] {
        sigset_t set;
        // With no new set given this only reads the mask, and SIG_SETMASK has no effect.
        sigprocmask(SIG_SETMASK, nullptr, &set);
        std::vector<int> blocked;
        // sigset_t has no comparison of its own, so the mask is spread into one number per signal.
        for (int number = 1; number < NSIG; ++number) blocked.push_back(sigismember(&set, number));
        return blocked;
    };
    const auto before = dispositions();
    const auto mask_before = mask();
    // The value is the expected result and also picks the path: 255 adds a break before the exit.
    // exit_program is given 0 both times.
    for (const std::uint16_t code : {std::uint16_t{0}, std::uint16_t{255}}) {
        Rig rig;
        // Checked with the frame already started, so that a change made at the start is told from
        // one made at the exit.
        EXPECT_EQ(dispositions(), before);
        if (code == 255) rig.console.on_break_key();
        EXPECT_EQ(rig.exit_code_of([&] { rig.frame.exit_program(0); }), code);
        EXPECT_EQ(dispositions(), before);
        EXPECT_EQ(mask(), mask_before);
    }
}

TEST(InputFailureReport, ShowsTheNameSafelyAndThePlatformReason) {
    struct Case {
        const char* label;
        std::string name;
        int error;
        std::string expected;
    };
    const std::string missing = ": No such file or directory\n";
    const Case cases[] = {
        {"plain", "notes.txt", ENOENT, "varnook: notes.txt" + missing},
        {"blanks kept", "my notes.txt", ENOENT, "varnook: my notes.txt" + missing},
        {"escape", "a\x1b[2Jb", ENOENT, "varnook: a\\x1b[2Jb" + missing},
        {"newline", "a\nb", ENOENT, "varnook: a\\x0ab" + missing},
        {"tab", "a\tb", ENOENT, "varnook: a\\x09b" + missing},
        {"delete", "a\x7f" "b", ENOENT, "varnook: a\\x7fb" + missing},
        {"raw 0x9b", "a\x9b" "b", ENOENT, "varnook: a\\x9bb" + missing},
        {"C1 code point U+009B", "a\xc2\x9b" "b", ENOENT, "varnook: a\\xc2\\x9bb" + missing},
        {"U+00A0 is printable", "a\xc2\xa0" "b", ENOENT, "varnook: a\xc2\xa0" "b" + missing},
        {"e acute", "caf\xc3\xa9", ENOENT, "varnook: caf\xc3\xa9" + missing},
        {"a macron", "\xc4\x81", ENOENT, "varnook: \xc4\x81" + missing},
        {"four-byte sequence", "\xf0\x9f\x98\x80", ENOENT, "varnook: \xf0\x9f\x98\x80" + missing},
        {"backslash", "a\\x41", ENOENT, "varnook: a\\x5cx41" + missing},
        {"cut sequence at the end", "a\xc3", ENOENT, "varnook: a\\xc3" + missing},
        {"overlong slash", "\xc0\xaf", ENOENT, "varnook: \\xc0\\xaf" + missing},
        {"overlong in three bytes", "\xe0\x80\xaf", ENOENT, "varnook: \\xe0\\x80\\xaf" + missing},
        {"overlong in four bytes", "\xf0\x80\x80\xaf", ENOENT, "varnook: \\xf0\\x80\\x80\\xaf" + missing},
        {"lead without continuation", "\xc3(", ENOENT, "varnook: \\xc3(" + missing},
        {"surrogate", "\xed\xa0\x80", ENOENT, "varnook: \\xed\\xa0\\x80" + missing},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", ENOENT, "varnook: \\xf4\\x90\\x80\\x80" + missing},
        // Invisible format characters that would make the line read otherwise.
        {"right-to-left override", "txt.\xe2\x80\xae" "exe", ENOENT, "varnook: txt.\\u{202e}exe" + missing},
        {"zero width space", "a\xe2\x80\x8b" "b", ENOENT, "varnook: a\\u{200b}b" + missing},
        {"byte order mark", "\xef\xbb\xbf" "a", ENOENT, "varnook: \\u{feff}a" + missing},
        {"soft hyphen", "a\xc2\xad" "b", ENOENT, "varnook: a\\u{00ad}b" + missing},
        {"first strong isolate", "\xe2\x81\xa8" "a", ENOENT, "varnook: \\u{2068}a" + missing},
        {"tag letter, five digits", "a\xf3\xa0\x81\x81", ENOENT, "varnook: a\\u{e0041}" + missing},
        {"next to a format character, printable", "\xe2\x80\xaa\xe2\x80\xa9\xe2\x80\xa7", ENOENT,
         "varnook: \\u{202a}\\u{2029}\xe2\x80\xa7" + missing},
        {"permission", "secret", EACCES, "varnook: secret: Permission denied\n"},
        {"directory", "/tmp", EISDIR, "varnook: /tmp: Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(input_failure_report(c.name, c.error), c.expected);
    }
}

TEST(CommandLine, ArgumentsAreWholeAndEmptyBeyondTheLast) {
    const char* const argv[] = {"/usr/local/bin/varnook", "my notes.txt", "", "third"};
    const CommandLine line(4, argv);
    struct Case {
        unsigned n;
        std::string expected;
    };
    // An empty argument (2) and one beyond the last (4) look the same to the caller. UINT_MAX
    // would turn into -1 as an int and slip past a signed comparison with the count.
    const Case cases[] = {
        {0, "/usr/local/bin/varnook"}, {1, "my notes.txt"}, {2, ""}, {3, "third"}, {4, ""}, {UINT_MAX, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(line.command_argument(c.n), c.expected);
    }
    // A line built without arguments has not even a program name, so 0 is beyond the last as well.
    EXPECT_EQ(CommandLine().command_argument(0), "");
}

TEST(CommandLine, FrameHandsOutTheArgumentsItWasGiven) {
    Rig rig({"./varnook", "file with blanks.txt"});
    EXPECT_EQ(rig.frame.command_argument(0), "./varnook");
    EXPECT_EQ(rig.frame.command_argument(1), "file with blanks.txt");
    // The rule for numbers beyond the last must hold through the frame too, as a run without a
    // file name has no argument 1.
    EXPECT_EQ(rig.frame.command_argument(2), "");
}

}  // namespace
}  // namespace varnook
