// The values a screen is made of: a cell's attribute, a cell, a cell's position.
#pragma once

#include <cstdint>

namespace varnook {

// One byte of colour: bits 0-3 foreground (0-15), bits 4-6 background (0-7),
// bit 7 blink. Colour numbers follow the PC text palette (0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8-15 the bright
// eight).
struct CellAttribute {
    std::uint8_t value = 0;

    constexpr int foreground() const { return value & 0x0F; }
    constexpr int background() const { return (value >> 4) & 0x07; }
    constexpr bool blink() const { return (value & 0x80) != 0; }

    friend constexpr bool operator==(CellAttribute, CellAttribute) = default;
};

// A character (any of the 256 byte values) and the attribute it is shown in.
struct ScreenCell {
    std::uint8_t character = ' ';
    CellAttribute attribute{};

    friend constexpr bool operator==(ScreenCell, ScreenCell) = default;
};

// A column and a row, counted from 0 at the screen's top-left cell.
struct CellPosition {
    std::uint8_t column = 0;
    std::uint8_t row = 0;

    friend constexpr bool operator==(CellPosition, CellPosition) = default;
};

}  // namespace varnook
