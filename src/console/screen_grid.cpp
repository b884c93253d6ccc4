/*
 * Scrolls and clears by changing row notes, counts and the change record; the blanks reach the
 * cells when a row is next read or stored into.
 */
#include "console/screen_grid.h"

#include <algorithm>

namespace varnook {

ScreenGrid::ScreenGrid(int columns, int rows, CellAttribute fill)
    : cells_(columns, rows, ScreenCell{' ', fill}),
      row_states_(rows, RowState{.fill = fill, .blank = true, .made_first = 0,
                                 .made_last = static_cast<std::int16_t>(columns - 1)}),
      spans_(rows) {}

void ScreenGrid::store(int column, int row, const ScreenCell* cells, int count) {
    if (count <= 0) return;
    std::copy(cells, cells + count, writable_row(row, column, column + count - 1) + column);
}

void ScreenGrid::scroll_up(CellAttribute fill) {
    const int index = cells_.rotate();
    blank_since_clear_ = false;
    row_states_[index] = RowState{.fill = fill, .blank = true, .clears = clears_};
    spans_[index] = Span{};
    ++changes_.scrolled;
    changes_.scroll_fill = fill;
    // Rows changed earlier moved up too: 5 to 9 now start at 4. The mark below takes last_row to
    // the bottom.
    if (changes_.first_row <= changes_.last_row) changes_.first_row = std::max(0, changes_.first_row - 1);
    mark(index, rows() - 1, 0, columns() - 1);
}

void ScreenGrid::scroll_up(CellAttribute fill, int count) {
    const int each = std::min(count, rows());
    for (int i = 0; i < each; ++i) scroll_up(fill);
    if (count == each) return;
    // Every row is now spaces in `fill`, and marked as changed in every column.
    cells_.rotate(count - each);
    // For 60 scrolls of 25 rows, the loop counts 25 and this adds 35.
    changes_.scrolled += count - each;
}

void ScreenGrid::clear(CellAttribute fill) {
    ++clears_;
    clear_fill_ = fill;
    blank_since_clear_ = true;
    // Scrolls before the clear no longer count; spans_ can stay, since changed_columns gives every
    // column while `cleared` is set.
    changes_ = GridChanges{true, fill, 0, {}, 0, rows() - 1};
}

}  // namespace varnook
