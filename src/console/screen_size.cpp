/*
 * Splits the text at its first 'x' and reads each half as a side, with 0 standing for a bad half.
 */
#include "console/screen_size.h"

namespace varnook {
namespace {

// A side of 1 to 256 written in decimal digits only; 0 otherwise.
int side(std::string_view digits) {
    if (digits.empty()) return 0;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        // Checked at each digit, so value peaks at 2569 and long input cannot overflow.
        if (value > largest_screen_side) return 0;
    }
    return value;
}

}  // namespace

std::optional<ScreenSize> parse_screen_size(std::string_view text) {
    const std::size_t cross = text.find('x');
    if (cross == std::string_view::npos) return std::nullopt;
    const int columns = side(text.substr(0, cross));
    // "80x25x1" leaves "25x1" here, refused at its 'x'.
    const int rows = side(text.substr(cross + 1));
    if (columns == 0 || rows == 0) return std::nullopt;
    return ScreenSize{columns, rows};
}

}  // namespace varnook
