// The screen size COLUMNSxROWS that fixes the model screen.
#include <gtest/gtest.h>

#include "console/screen_size.h"

namespace varnook {
namespace {

// Parses each text of a table and compares the result with the size expected, or with nullopt
// where the text must be refused.
TEST(ScreenSize, TakesTwoSidesOfOneTo256) {
    struct Case {
        const char* text;
        std::optional<ScreenSize> size;
    };
    // Leading zeros count for nothing, so 040x0025 is 40 by 25; 99999999999 is past 32 bits and
    // must be refused, not wrapped into range.
    const Case cases[] = {
        {"80x25", ScreenSize{80, 25}},   {"1x1", ScreenSize{1, 1}},      {"256x256", ScreenSize{256, 256}},
        {"040x0025", ScreenSize{40, 25}}, {"0x25", std::nullopt},        {"80x0", std::nullopt},
        {"257x25", std::nullopt},         {"80x99999999999", std::nullopt}, {"80X25", std::nullopt},
        {"80x25x3", std::nullopt},        {"x25", std::nullopt},         {"80x", std::nullopt},
        {"80 x25", std::nullopt},         {"-80x25", std::nullopt},      {"", std::nullopt},
    };
    // A mismatch doesn't stop the loop; the streamed text tells which case failed.
    for (const Case& c : cases) EXPECT_EQ(parse_screen_size(c.text), c.size) << c.text;
}

}  // namespace
}  // namespace varnook
