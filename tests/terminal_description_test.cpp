// Terminal descriptions read from terminfo, and the built-in one for unknown types.
#include "terminal/description.h"

#include <gtest/gtest.h>

#include <string>

namespace varnook {
namespace {

// Pins the flags the renderer chooses its strategy by. The values come from the terminfo entries
// on the machine running the test, so those entries must be installed.
TEST(DescribeTerminalTest, ReadsTheCapabilitiesOfKnownTypes) {
    struct Expected {
        const char* type;
        bool cursor_addressing;
        int colours;
        bool bce, am, xenl;
    };
    for (const Expected e : {Expected{"xterm-256color", true, 256, true, true, true},
                             Expected{"xterm", true, 8, true, true, true},
                             Expected{"screen", true, 8, false, true, true},
                             Expected{"vt100", true, 0, false, true, true},
                             Expected{"dumb", false, 0, false, true, false}}) {
        const TerminalDescription d = describe_terminal(e.type, false);
        EXPECT_EQ(d.name, e.type);
        EXPECT_EQ(d.cursor_addressing, e.cursor_addressing) << e.type;
        EXPECT_EQ(d.colours, e.colours) << e.type;
        EXPECT_EQ(d.background_colour_erase, e.bce) << e.type;
        EXPECT_EQ(d.auto_right_margin, e.am) << e.type;
        EXPECT_EQ(d.deferred_wrap, e.xenl) << e.type;
        EXPECT_FALSE(d.direct_colour) << e.type;
    }
    const TerminalDescription xterm = describe_terminal("xterm-256color", false);
    // The arguments are row, then column, both from 0; the string's %i adds one to each, so 4, 9
    // becomes 5;10.
    EXPECT_EQ(xterm.expand(xterm.cursor_address, 4, 9), "\x1b[5;10H");
    // Colours from 8 up use the bright range: 90 + (12 - 8) = 94.
    EXPECT_EQ(xterm.expand(xterm.set_foreground, 12), "\x1b[94m");
    EXPECT_EQ(xterm.scroll_forward, "\n");
    EXPECT_EQ(xterm.carriage_return, "\r");
    EXPECT_EQ(xterm.bell, "\a");
}

// Terminfo's vt100 entry carries delays written as $<...> after strings like these. Whole strings
// are compared, so a delay left in would fail here; sent to a terminal it would show up as text.
TEST(DescribeTerminalTest, StripsPadding) {
    const TerminalDescription vt100 = describe_terminal("vt100", false);
    EXPECT_EQ(vt100.cursor_address, "\x1b[%i%p1%d;%p2%dH");
    EXPECT_EQ(vt100.clear_screen, "\x1b[H\x1b[J");
    EXPECT_EQ(vt100.enter_blink, "\x1b[5m");
}

TEST(DescribeTerminalTest, UnknownTypesGetTheBuiltInDescriptionSilently) {
    // A null pointer stands for TERM not being set at all, and the empty string for TERM set to
    // nothing.
    for (const char* type : {static_cast<const char*>(nullptr), "", "no-such-terminal-type"}) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Both streams are captured around this call because terminfo's setup can print a
        // complaint about an unknown type, which would land on the user's screen.
        const TerminalDescription d = describe_terminal(type, false);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(d.name, builtin_ansi_description().name);
        EXPECT_TRUE(d.cursor_addressing);
        EXPECT_EQ(d.colours, 16);
    }
}

// Some types have no entry of their own but are known by name, and get a description that wraps at
// once, does not erase in colour and can switch the wrap off and on.
TEST(DescribeTerminalTest, BbsTerminalTypesWithoutAnEntryGetTheBuiltInAnsiBbsDescription) {
    const TerminalDescription bbs = builtin_ansi_bbs_description();
    EXPECT_TRUE(bbs.auto_right_margin);
    EXPECT_FALSE(bbs.deferred_wrap);
    EXPECT_FALSE(bbs.background_colour_erase);
    EXPECT_EQ(bbs.colours, 8);
    EXPECT_EQ(bbs.exit_auto_margin, "\x1b[?7l");
    EXPECT_EQ(bbs.enter_auto_margin, "\x1b[?7h");
    EXPECT_EQ(bbs.expand(bbs.set_foreground, 3), "\x1b[33m");
    for (const char* type : {"syncterm", "sync", "netrunner", "magiterm", "ansi-bbs"}) {
        const TerminalDescription d = describe_terminal(type, false);
        EXPECT_EQ(d.name, bbs.name) << type;
        EXPECT_EQ(d.colours, 8) << type;
    }
    // This name keeps the same base description, and so its name, but raises the colours to 256
    // and turns direct colour on.
    const TerminalDescription rgb = describe_terminal("ansi-256color-rgb", false);
    EXPECT_EQ(rgb.name, bbs.name);
    EXPECT_EQ(rgb.colours, 256);
    EXPECT_TRUE(rgb.direct_colour);
    // TERM unset: the ANSI-BBS terminal only where the display says so (no
    // terminal, or code page 437); another unknown name keeps the ANSI one.
    EXPECT_EQ(describe_terminal(nullptr, false, true).name, bbs.name);
    // An empty TERM counts as unset, so the third argument decides here too.
    EXPECT_EQ(describe_terminal("", false, true).name, bbs.name);
    EXPECT_EQ(describe_terminal(nullptr, false, false).name, builtin_ansi_description().name);
    // A name that is set but unknown is not unset: the third argument makes no difference to it.
    EXPECT_EQ(describe_terminal("no-such-terminal-type", false, true).name, builtin_ansi_description().name);
    // An entry terminfo has is read, BBS or not.
    EXPECT_EQ(describe_terminal("ansi.sys", false, true).exit_auto_margin, "\x1b[?7l");
    // The built-in ANSI-BBS description has the same wrap-off string, so it is the name that
    // proves the entry was read.
    EXPECT_EQ(describe_terminal("ansi.sys", false, true).name, "ansi.sys");
}

// The second argument is the hint. It adds direct colour to a type that has colours, even an
// unknown one that falls back to the built-in description, but cannot give colours to vt100.
TEST(DescribeTerminalTest, DirectColourFromTerminfoOrTheHint) {
    EXPECT_TRUE(describe_terminal("xterm-direct", false).direct_colour);
    EXPECT_TRUE(describe_terminal("xterm", true).direct_colour);
    EXPECT_TRUE(describe_terminal("no-such-terminal-type", true).direct_colour);
    EXPECT_FALSE(describe_terminal("vt100", true).direct_colour) << "a terminal without colours";
}

TEST(DescribeTerminalTest, TheBuiltInDescriptionExpandsWithoutAnyTerminfoEntry) {
    const TerminalDescription builtin = builtin_ansi_description();
    // The built-in copy was taken before this call, so the expansions below show that its strings
    // do not depend on which entry was loaded last.
    describe_terminal("dumb", false);  // loads and frees an entry
    EXPECT_EQ(builtin.expand(builtin.cursor_address, 0, 0), "\x1b[1;1H");
    // The far corner of an 80 by 25 screen's row 23: 23 + 1 = 24 and 79 + 1 = 80.
    EXPECT_EQ(builtin.expand(builtin.cursor_address, 23, 79), "\x1b[24;80H");
    EXPECT_EQ(builtin.expand(builtin.set_foreground, 3), "\x1b[33m");
    // The same string serves both ranges: 3 gives 30 + 3, while 9 gives 90 + (9 - 8).
    EXPECT_EQ(builtin.expand(builtin.set_foreground, 9), "\x1b[91m");
    EXPECT_EQ(builtin.expand(builtin.set_background, 4), "\x1b[44m");
    // A capability the terminal lacks is an empty string, and expanding it must yield nothing to
    // send.
    EXPECT_EQ(builtin.expand("", 1), "");
}

}  // namespace
}  // namespace varnook
