// The @-code interpreter, as a table: the input from the '@' on, what is
// shown, and the attribute after it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/test_rig.h"

namespace varnook::testing {
namespace {

const std::string title_bytes = std::string(title_line) + "\r\n";

// Runs the viewer over `input` and returns what it showed after the title.
struct Shown {
    std::string bytes;
    CellAttribute attribute;
    int exit_code;
};

Shown view(const std::string& input, CellAttribute start = start_up_attribute) {
    Rig rig({"varnook", "file"});
    rig.source.files["file"] = input;
    rig.console.state.current_attribute = start;
    const int code = rig.run();
    std::string written(rig.display.written.begin(), rig.display.written.end());
    // The title is checked here and cut off below, so the table lists what the input alone shows.
    EXPECT_EQ(written.substr(0, title_bytes.size()), title_bytes);
    return Shown{written.substr(title_bytes.size()), rig.console.state.current_attribute, code};
}

// The name also becomes the parameter's part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct CodeCase {
    const char* name;
    std::string input;
    std::string shown;
    std::uint8_t attribute_after;
};

// A case's name stands for it in the test's name.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class Codes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(Codes, ShowAndColourAsTheirTableSays) {
    const CodeCase& c = GetParam();
    const Shown shown = view(c.input);
    EXPECT_EQ(shown.bytes, c.shown);
    // Cast to int so that a failure prints numbers and not characters.
    EXPECT_EQ(int(shown.attribute.value), int(c.attribute_after));
    EXPECT_EQ(shown.exit_code, 0);
}

// A byte 26 as a string of its own: written as an escape before a '2', its hexadecimal digits
// would run together with the '2' into one longer escape.
const std::string z(1, '\x1a');

// In "@C4@" the first digit, 12, is 8 or more, so the foreground becomes 4 + 128 and the attribute
// 0xC4. In "@xyz@" the fourth byte is '@', so x is tried as a digit, upper-cased and shown, and
// the closing '@' is dropped. In "@12" the reads past the end give 26 for the third and fourth
// bytes, and both are shown.
INSTANTIATE_TEST_SUITE_P(
    CodeInterpreter, Codes,
    ::testing::Values(
        CodeCase{"ColourCode", "@1E@B", "B", 0x1E},
        CodeCase{"ColourCodeLowerCase", "@1e@B", "B", 0x1E},
        CodeCase{"ThirdByteDropped", "@1Ez@B", "B", 0x1E},
        CodeCase{"BlinkOn", "@1E@@C4@", "", 0xC4},
        CodeCase{"BlinkOffAgain", "@C4@@17@", "", 0x17},
        CodeCase{"BlinkDigitsAreTheAttributeByte", "@9F@", "", 0x9F},
        CodeCase{"BlinkLowerCaseDigit", "@f0@", "", 0xF0},
        CodeCase{"SwallowedClearLike", "@CL@x", "x", 0x07},
        CodeCase{"SwallowedWithFourthByte", "@ALx@y", "y", 0x07},
        CodeCase{"ClearWithoutClosingEchoes", "@ALSx", "@ALSx", 0x07},
        CodeCase{"FourDigitsEcho", "@1234", "@1234", 0x07},
        CodeCase{"FirstNoDigitUpperCased", "@xy@", "@Xy@", 0x07},
        CodeCase{"SecondNoDigitUpperCased", "@1x@", "@1X@", 0x07},
        CodeCase{"ClosingAtOfEchoIsConsumed", "@xyz@", "@Xyz", 0x07},
        CodeCase{"DoubledAtIsNoEscape", "@@12@", "@@12", 0x07},
        CodeCase{"FourAts", "@@@@", "@@@@", 0x07},
        CodeCase{"AddressInText", "me@word ok", "me@word ok", 0x07},
        CodeCase{"AtBeforeLineEnd", "@\r\nAB", "@\r\nAB", 0x07},
        CodeCase{"EndOfFileByteInsideCode", "@1" + z + "2@x", "@1" + z + "2x", 0x07},
        CodeCase{"AtAsLastByte", "@", "@" + z + z + z + z, 0x07},
        CodeCase{"CodeCutByTheEnd", "@12", "@12" + z + z, 0x07},
        CodeCase{"HighBytesAreNotUpperCased", "@\xe9y@", "@\xe9y@", 0x07}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodeInterpreter, ClearCodeClearsInTheCurrentAttribute) {
    // The first digit may be A or 0, since a clear code needs it just to pass the digit check; the
    // colours stay those of "@1E@".
    for (const char* code : {"@ALS@", "@als@", "@0lS@"}) {
        Rig rig({"varnook", "file"});
        rig.source.files["file"] = "abc@1E@" + std::string(code) + "x";
        EXPECT_EQ(rig.run(), 0);
        EXPECT_EQ(rig.row_text(0), "x") << code;
        EXPECT_EQ(rig.row_text(1), "") << code;
        EXPECT_EQ(rig.cell(5, 3), (ScreenCell{' ', CellAttribute{0x1E}})) << code;
        EXPECT_EQ(rig.cursor(), (CellPosition{1, 0})) << code;
    }
}

TEST(CodeInterpreter, EchoIsOneWriteOfFourThenOneOfOne) {
    Rig rig({"varnook", "file"});
    rig.source.files["file"] = "@1234";
    const int shows_before_codes = 2;  // the clear and the title
    EXPECT_EQ(rig.run(), 0);
    // The fourth byte, '4', is not '@', so "@123" goes out as one write and "4" as another, each
    // shown once.
    EXPECT_EQ(rig.display.shows, shows_before_codes + 2);
}

TEST(CodeInterpreter, EchoAfterAFailedReadIsDropped) {
    Rig rig({"varnook", "file"});
    rig.source.fail_read_number = 2;  // the block that holds the code's last bytes
    // The 127 letters fill row 1 with 80 and row 2 with 47. The '@' after them is not shown,
    // because the failed read takes the exit before the code is decided.
    rig.source.files["file"] = std::string(127, 'a') + "@12@";
    EXPECT_EQ(rig.run(), 1);
    EXPECT_EQ(rig.row_text(1), std::string(80, 'a'));
    EXPECT_EQ(rig.row_text(2), std::string(47, 'a'));
    EXPECT_EQ(rig.row_text(3), "");
}

}  // namespace
}  // namespace varnook::testing
