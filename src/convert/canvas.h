// What the converter draws: a rectangle of model cells, row by row, and how
// a cell's attribute reads as colours.
#pragma once

#include <cstddef>
#include <vector>

#include "console/cell.h"

namespace varnook {

struct Canvas {
    int columns = 0;
    int rows = 0;
    std::vector<ScreenCell> cells;  // rows x columns, row by row

    const ScreenCell& cell(int column, int row) const {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)];
    }
};

// A cell's colours, as PC colour numbers 0-15.
struct CellColours {
    int foreground = 7;
    int background = 0;
    bool blink = false;
};

// Bit 7 of the attribute is blink; with `ice` it makes the background
// bright instead (backgrounds 8-15) and nothing blinks.
constexpr CellColours colours_of(CellAttribute attribute, bool ice) {
    const int value = attribute.value;
    const bool high = (value & 0x80) != 0;
    return CellColours{value & 0x0F, ((value >> 4) & 7) | (ice && high ? 8 : 0), high && !ice};
}

}  // namespace varnook
