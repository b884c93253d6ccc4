// A fixed size for the model screen, as COLUMNSxROWS.
#pragma once

#include <optional>
#include <string_view>

namespace varnook {

struct ScreenSize {
    int columns = 0;
    int rows = 0;
    friend bool operator==(ScreenSize, ScreenSize) = default;
};

// The largest side of the model screen, in cells.
inline constexpr int largest_screen_side = 256;

// The environment variable that fixes the screen's size.
inline constexpr const char* screen_size_variable = "VARNOOK_SCREEN";

// "COLUMNSxROWS", each a decimal number of 1 to 256 (leading zeros allowed,
// nothing else around or between): that size; anything else: nullopt.
std::optional<ScreenSize> parse_screen_size(std::string_view text);

}  // namespace varnook
