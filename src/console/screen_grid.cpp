#include "console/screen_grid.h"

#include <algorithm>

namespace varnook {

ScreenGrid::ScreenGrid(int columns, int rows, CellAttribute fill)
    : columns_(columns),
      rows_(rows),
      cells_(static_cast<std::size_t>(columns) * rows, ScreenCell{' ', fill}),
      spans_(rows) {}

void ScreenGrid::store(int column, int row, const ScreenCell* cells, int count) {
    if (count <= 0) return;
    std::copy(cells, cells + count, &cells_[physical(row) * columns_ + column]);
    mark(row, column, column + count - 1);
}

void ScreenGrid::scroll_up(CellAttribute fill) {
    const int old_top = top_;
    top_ = top_ + 1 == rows_ ? 0 : top_ + 1;
    std::fill_n(&cells_[old_top * columns_], columns_, ScreenCell{' ', fill});
    spans_[old_top] = ColumnSpan{};
    ++changes_.scrolled;
    changes_.scroll_fill = fill;
    if (changes_.first_row <= changes_.last_row) changes_.first_row = std::max(0, changes_.first_row - 1);
    mark(rows_ - 1, 0, columns_ - 1);
}

void ScreenGrid::clear(CellAttribute fill) {
    std::fill(cells_.begin(), cells_.end(), ScreenCell{' ', fill});
    std::fill(spans_.begin(), spans_.end(), ColumnSpan{0, columns_ - 1});
    changes_ = GridChanges{true, fill, 0, {}, 0, rows_ - 1};
}

}  // namespace varnook
