#include "support/grid_steps.h"

namespace varnook::testing {

// Picks one kind of change by weight.
void GridSteps::step(ScreenGrid& grid, std::vector<std::uint8_t>& written) {
    written.clear();
    const int kind = below(100);
    if (kind < 40) {
        write_at_cursor(grid, written);
    } else if (kind < 65) {
        const int row = below(grid.rows());
        const int column = below(grid.columns());
        std::vector<ScreenCell> run(1 + below(grid.columns() - column));
        const CellAttribute shared = attribute();
        for (ScreenCell& cell : run) cell = ScreenCell{byte(), below(3) == 0 ? attribute() : shared};
        grid.store(column, row, run.data(), static_cast<int>(run.size()));
    } else if (kind < 75) {
        for (int count = 1 + below(3); count > 0; --count) grid.scroll_up(attribute());
    } else if (kind < 79) {
        grid.clear(attribute());
    } else if (kind < 90) {
        grid.cursor = CellPosition{static_cast<std::uint8_t>(below(grid.columns())),
                                   static_cast<std::uint8_t>(below(grid.rows()))};
    } else {
        grid.cursor.column = 0;
        line_feed(grid);
    }
    if (below(20) == 0) written.push_back(7);
}

// Three times in four one of a few common attributes, else any.
CellAttribute GridSteps::attribute() {
    static constexpr std::uint8_t common[] = {0x07, 0x1E, 0x70, 0x0F, 0x4E, 0x07};
    if (below(4) != 0) return CellAttribute{common[below(6)]};
    return CellAttribute{static_cast<std::uint8_t>(below(256))};
}

// Half printable ASCII, a fifth blanks, the rest any byte.
std::uint8_t GridSteps::byte() {
    static constexpr std::uint8_t blanks[] = {0, ' ', 0xFF};
    const int kind = below(10);
    if (kind < 5) return static_cast<std::uint8_t>(0x21 + below(0x5E));
    if (kind < 7) return blanks[below(3)];
    return static_cast<std::uint8_t>(below(256));
}

// Writes a few bytes one by one at the cursor, as the console does: the cursor
// wraps at once after the last column, and the bottom row scrolls.
void GridSteps::write_at_cursor(ScreenGrid& grid, std::vector<std::uint8_t>& written) {
    if (below(3) == 0) pen_ = attribute();
    for (int count = 1 + below(12); count > 0; --count) {
        const ScreenCell cell{byte(), pen_};
        grid.store(grid.cursor.column, grid.cursor.row, &cell, 1);
        written.push_back(cell.character);
        if (grid.cursor.column + 1 < grid.columns()) {
            ++grid.cursor.column;
        } else {
            grid.cursor.column = 0;
            line_feed(grid);
        }
    }
}

// Moves the cursor down a row, scrolling the grid on the bottom row.
void GridSteps::line_feed(ScreenGrid& grid) {
    if (grid.cursor.row + 1 < grid.rows()) ++grid.cursor.row;
    else grid.scroll_up(pen_);
}

}  // namespace varnook::testing
