// Rows of cells kept as a ring: scrolling moves the ring's start instead of
// the cells. The model grid and a renderer's copy of a terminal both keep
// their rows in one.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace varnook {

template <typename Cell>
class RowRing {
public:
    RowRing(int columns, int rows, Cell fill) { assign(columns, rows, fill); }

    // `columns` x `rows` cells, all `fill`.
    void assign(int columns, int rows, Cell fill) {
        columns_ = columns;
        rows_ = rows;
        top_ = 0;
        cells_.assign(static_cast<std::size_t>(columns) * rows, fill);
    }

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // The cells held: columns x rows.
    std::size_t size() const { return cells_.size(); }

    // Where row `row` (0 is the top) is stored, 0 to rows - 1; a row keeps
    // its place as the ring scrolls.
    int physical(int row) const {
        const int index = top_ + row;
        return index < rows_ ? index : index - rows_;
    }

    // The cells of one row, from column 0.
    Cell* row(int row) { return &cells_[static_cast<std::size_t>(physical(row)) * columns_]; }
    const Cell* row(int row) const { return &cells_[static_cast<std::size_t>(physical(row)) * columns_]; }

    // The cells of the row stored at `index` (see physical), from column 0.
    Cell* stored_row(int index) { return &cells_[static_cast<std::size_t>(index) * columns_]; }
    const Cell* stored_row(int index) const { return &cells_[static_cast<std::size_t>(index) * columns_]; }

    // Moves every row up by one: the top row, all `fill` now, becomes the
    // bottom row. Returns where that row is stored.
    int scroll_up(Cell fill) {
        const int old_top = rotate();
        fill_stored_row(old_top, fill);
        return old_top;
    }

    // Moves every row up by one and leaves the cells alone: the top row, as
    // it was, becomes the bottom row. Returns where that row is stored.
    int rotate() {
        const int old_top = top_;
        top_ = top_ + 1 == rows_ ? 0 : top_ + 1;
        return old_top;
    }
    // The same `count` times over.
    void rotate(int count) { top_ = (top_ + count % rows_) % rows_; }

    // Makes every cell of the row stored at `index` `fill`.
    void fill_stored_row(int index, Cell fill) { fill_cells(stored_row(index), static_cast<std::size_t>(columns_), fill); }
    // Makes columns first to last - 1 of that row `fill`.
    void fill_stored_columns(int index, int first, int last, Cell fill) {
        if (first < last) fill_cells(stored_row(index) + first, static_cast<std::size_t>(last - first), fill);
    }

    // Makes every cell `fill`.
    void fill(Cell fill) {
        std::fill(cells_.begin(), cells_.end(), fill);
        top_ = 0;
    }

private:
    // Makes the `count` cells from `cells` on all `fill`: for cells that
    // copy as bytes, in blocks of a fixed size, which the compiler copies
    // whole, in place of a store for each part of each cell.
    static void fill_cells(Cell* cells, std::size_t count, Cell fill) {
        if constexpr (std::is_trivially_copyable_v<Cell>) {
            std::array<Cell, 16> block;
            block.fill(fill);
            std::size_t done = 0;
            for (; done + block.size() <= count; done += block.size()) {
                std::memcpy(cells + done, block.data(), sizeof block);
            }
            std::memcpy(cells + done, block.data(), (count - done) * sizeof(Cell));
        } else {
            std::fill_n(cells, count, fill);
        }
    }

    int columns_ = 0;
    int rows_ = 0;
    int top_ = 0;  // where row 0 is stored
    std::vector<Cell> cells_;
};

}  // namespace varnook
