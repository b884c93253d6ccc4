// Random changes to a grid of the kinds the console makes: bytes written at
// the cursor (wrapping and scrolling), runs stored anywhere, scrolls, clears,
// cursor moves and bells.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "console/screen_grid.h"

namespace varnook::testing {

class GridSteps {
public:
    explicit GridSteps(unsigned seed) : random_(seed) {}

    // Changes the grid once; `written` receives the bytes that change wrote.
    void step(ScreenGrid& grid, std::vector<std::uint8_t>& written);

    // A random attribute, mostly from a few common ones so the pen is often right already.
    CellAttribute attribute();
    // A random byte: often printable, often a blank, sometimes anything.
    std::uint8_t byte();

private:
    int below(int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(random_); }
    void write_at_cursor(ScreenGrid& grid, std::vector<std::uint8_t>& written);
    void line_feed(ScreenGrid& grid);

    std::mt19937 random_;
    CellAttribute pen_{0x07};
};

}  // namespace varnook::testing
