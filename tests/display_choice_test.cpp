// The display's settings from the environment, and the caller's break key
// read from a socket or a pipe among telnet's commands.
#include "terminal/display_choice.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>

#include "terminal/break_input.h"

namespace varnook {
namespace {

TEST(DisplayChoice, CharsetAndDisplayTakeTheirWordsAlone) {
    EXPECT_EQ(parse_charset("utf8"), GlyphSet::utf8);
    EXPECT_EQ(parse_charset("cp437"), GlyphSet::cp437);
    EXPECT_EQ(parse_charset("ascii"), GlyphSet::ascii);
    for (const char* bad : {"UTF-8", "utf-8", "CP437", "437", "cp437 ", "latin1", "x"}) EXPECT_FALSE(parse_charset(bad)) << bad;
    EXPECT_EQ(parse_display_choice("stdout"), DisplayChoice::standard_output);
    EXPECT_EQ(parse_display_choice("tty"), DisplayChoice::terminal);
    for (const char* bad : {"socket", "STDOUT", "1", "tty "}) EXPECT_FALSE(parse_display_choice(bad)) << bad;
}

TEST(DisplayChoice, TheLocalesCodesetChoosesTheGlyphs) {
    struct Case {
        const char* codeset;
        GlyphSet glyphs;
    };
    for (const Case c : {Case{"UTF-8", GlyphSet::utf8}, Case{"IBM437", GlyphSet::cp437}, Case{"CP437", GlyphSet::cp437},
                         Case{"cp437", GlyphSet::cp437}, Case{"437", GlyphSet::cp437},
                         Case{"CSPC8CODEPAGE437", GlyphSet::cp437}, Case{"ANSI_X3.4-1968", GlyphSet::ascii},
                         Case{"ISO-8859-1", GlyphSet::ascii}, Case{"IBM850", GlyphSet::ascii}, Case{"", GlyphSet::ascii}})
        EXPECT_EQ(glyphs_for_codeset(c.codeset), c.glyphs) << c.codeset;
}

TEST(DisplayChoice, ColumnsAndLinesCountOnlyWhenBothAreSizes) {
    EXPECT_EQ(size_from_columns_and_lines("40", "20"), (ScreenSize{40, 20}));
    EXPECT_EQ(size_from_columns_and_lines("256", "1"), (ScreenSize{256, 1}));
    const char* bad[][2] = {{"40", nullptr}, {nullptr, "20"}, {"0", "20"}, {"40", "257"}, {"4x", "20"},
                            {"", "20"}, {"40", "-1"}, {"40x20", "1"}};
    for (const auto& b : bad) EXPECT_FALSE(size_from_columns_and_lines(b[0], b[1]));
}

bool breaks(const std::string& bytes) {
    BreakInput input(-1);
    return input.take({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

TEST(BreakInput, CtrlCOrInterruptProcessOutsideTelnetsCommands) {
    struct Case {
        const char* label;
        std::string bytes;
        bool breaks;
    };
    const Case cases[] = {
        {"Ctrl-C", "ab\x03", true},
        {"IAC IP", "\xff\xf4", true},
        {"typed keys", "hello\r\n", false},
        {"IAC DO SUPPRESS-GO-AHEAD", "\xff\xfd\x03", false},
        {"IAC WILL, WONT, DONT 3", "\xff\xfb\x03\xff\xfc\x03\xff\xfe\x03", false},
        {"a subnegotiation holding 3 and IAC IAC", std::string("\xff\xfa\x18\x03\xff\xff\x03\xff\xf0", 9), false},
        {"Ctrl-C after a subnegotiation", std::string("\xff\xfa\x18\x03\xff\xf0\x03", 7), true},
        {"IAC IAC is a data byte 255", "\xff\xff\xf4", false},
        {"IAC NOP then Ctrl-C", "\xff\xf1\x03", true},
    };
    for (const Case& c : cases) EXPECT_EQ(breaks(c.bytes), c.breaks) << c.label;
    // A command cut between two reads.
    BreakInput input(-1);
    const std::uint8_t first[] = {0xFF}, second[] = {0xF4};
    EXPECT_FALSE(input.take(first));
    EXPECT_TRUE(input.take(second));
}

// Runs `check` in a child process that an alarm ends after 5 seconds: its
// exit code, or -1 when it was still waiting then.
int in_child_with_alarm(const std::function<int()>& check) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(5);
        _exit(check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each check of a pipe returns at once, whatever it holds: nothing yet,
// a break, nothing more after the writer left.
TEST(BreakInput, APipeIsCheckedWithoutWaiting) {
    const int code = in_child_with_alarm([] {
        int ends[2];
        if (pipe(ends) != 0) return 10;
        BreakInput input(ends[0]);
        if (input.read_waiting()) return 1;
        if (write(ends[1], "ab\x03", 3) != 3 || !input.read_waiting()) return 2;
        if (input.read_waiting()) return 3;
        close(ends[1]);
        if (input.read_waiting() || input.read_waiting()) return 4;
        return 0;
    });
    EXPECT_EQ(code, 0) << "-1: a check waited; else the step that failed";
}

#if defined(__linux__) && !defined(VARNOOK_PORTABLE)
// A board that shares the caller's input with its door reads it too, and may
// take the bytes between the check's look and its read: the read must not
// wait for more then. Here another thread reads every byte as soon as it can.
TEST(BreakInput, BytesTakenByAnotherReaderLeaveTheCheckNotWaiting) {
    int probe[2];
    ASSERT_EQ(pipe(probe), 0);
    char byte = 0;
    iovec piece{&byte, 1};
    const bool no_wait = preadv2(probe[0], &piece, 1, -1, RWF_NOWAIT) < 0 && errno == EAGAIN;
    close(probe[0]);
    close(probe[1]);
    if (!no_wait) GTEST_SKIP() << "this kernel has no read of a pipe without waiting";
    const int code = in_child_with_alarm([] {
        int ends[2];
        if (pipe(ends) != 0) return 10;
        std::thread other([&] {
            char taken[16];
            while (read(ends[0], taken, sizeof taken) > 0) {}
        });
        BreakInput input(ends[0]);
        for (int i = 0; i < 20000; ++i) {
            if (write(ends[1], "a", 1) != 1) return 11;
            input.read_waiting();
        }
        close(ends[1]);
        other.join();
        return 0;
    });
    EXPECT_EQ(code, 0) << "-1: a check waited for bytes another reader took";
}
#endif

}  // namespace
}  // namespace varnook
