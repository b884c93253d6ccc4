// The display's settings from the environment, and the caller's break key
// read from a socket among telnet's commands.
#include "terminal/display_choice.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace varnook
