#include "console/screen_grid.h"

#include <algorithm>

namespace varnook {

ScreenGrid::ScreenGrid(int columns, int rows, CellAttribute fill)
    : cells_(columns, rows, ScreenCell{' ', fill}), spans_(rows) {}

void ScreenGrid::store(int column, int row, const ScreenCell* cells, int count) {
    if (count <= 0) return;
    std::copy(cells, cells + count, cells_.row(row) + column);
    mark(row, column, column + count - 1);
}

void ScreenGrid::scroll_up(CellAttribute fill) {
    spans_[cells_.scroll_up(ScreenCell{' ', fill})] = ColumnSpan{};
    ++changes_.scrolled;
    changes_.scroll_fill = fill;
    if (changes_.first_row <= changes_.last_row) changes_.first_row = std::max(0, changes_.first_row - 1);
    mark(rows() - 1, 0, columns() - 1);
}

void ScreenGrid::clear(CellAttribute fill) {
    cells_.fill(ScreenCell{' ', fill});
    std::fill(spans_.begin(), spans_.end(), ColumnSpan{0, columns() - 1});
    changes_ = GridChanges{true, fill, 0, {}, 0, rows() - 1};
}

}  // namespace varnook
