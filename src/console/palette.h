// The PC text palette: the sixteen colours a cell's attribute names, and
// their places in the ANSI colour order that terminals number them by.
#pragma once

#include <array>
#include <cstdint>

namespace varnook {

struct Rgb {
    std::uint8_t red, green, blue;
};

// Colours 0-15 in PC order: black, blue, green, cyan, red, magenta, brown,
// light grey, then the bright eight.
inline constexpr std::array<Rgb, 16> pc_palette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// A PC colour's number in ANSI order (black, red, green, yellow, blue,
// magenta, cyan, white, then bright): red and blue swap, brightness stays.
constexpr int ansi_colour(int pc) { return (pc & 0x0A) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

}  // namespace varnook
