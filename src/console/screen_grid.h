// The model screen: a grid of cells, the cursor, and a record of what changed
// since a display last showed it. It does no I/O; a display reads it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "console/cell.h"
#include "console/row_ring.h"

namespace varnook {

// The most columns, and the most rows, a grid has.
inline constexpr int largest_side = 256;

// The columns of one row that changed since the last show, inclusive.
// An empty span has first > last.
struct ColumnSpan {
    int first = 1;
    int last = 0;

    bool empty() const { return first > last; }
};

// What happened to the grid since the display last showed it. A display
// that redraws by difference uses `cleared` and `scrolled` to bring its own
// copy of the screen close to the grid with one clear or scroll, and then
// compares only the rows from `first_row` to `last_row`.
struct GridChanges {
    bool cleared = false;          // the whole grid was cleared ...
    CellAttribute clear_fill{};    // ... with blanks in this attribute
    int scrolled = 0;              // rows scrolled up after that clear
    CellAttribute scroll_fill{};   // the attribute of the last row scrolled in
    int first_row = 1;             // rows that may differ, inclusive;
    int last_row = 0;              // none when first_row > last_row
};

// A clear and a scroll cost what they change, not a store for each cell: a
// row they blank is only noted as blank in its fill, and its cells are made
// spaces in that fill when the row is read; a store into it makes only the
// cells between those made so far and its own. A clear notes
// every row at once, by its count: a row whose note is older than the last
// clear is blank in that clear's fill. The record of changes is forgotten
// the same way, by the count of shows.
class ScreenGrid {
public:
    // A grid of 1 to 256 columns and rows, all spaces in `fill`.
    ScreenGrid(int columns, int rows, CellAttribute fill);

    int columns() const { return cells_.columns(); }
    int rows() const { return cells_.rows(); }

    const ScreenCell& cell(int column, int row) const { return row_cells(row)[column]; }
    // The cells of one row, from column 0.
    const ScreenCell* row_cells(int row) const {
        const int index = cells_.physical(row);
        if (!made_whole(row_state(index))) draw_blank(index);
        return cells_.stored_row(index);
    }
    // True, with the fill in `fill`, when the row holds nothing but spaces in
    // one attribute because a clear or a scroll blanked it and nothing was
    // stored into it since; false says nothing either way. Reads no cell.
    bool blank_row(int row, CellAttribute& fill) const {
        const RowState& state = row_state(cells_.physical(row));
        fill = state.fill;
        return state.blank;
    }

    // True, with the fill in `fill`, when every row is spaces in one
    // attribute because the grid was cleared and nothing was stored or
    // scrolled since; false says nothing either way. Reads no row.
    bool blank_since_clear(CellAttribute& fill) const {
        fill = clear_fill_;
        return blank_since_clear_;
    }

    // Stores `count` cells into a row from `column` on; they must fit.
    void store(int column, int row, const ScreenCell* cells, int count);
    // Stores `count` characters, all in `attribute`, into a row from `column` on; they must fit.
    void store_run(int column, int row, const std::uint8_t* characters, int count, CellAttribute attribute) {
        if (count <= 0) return;
        ScreenCell* cells = writable_row(row, column, column + count - 1) + column;
        for (int i = 0; i < count; ++i) {
            cells[i] = ScreenCell{characters[i], attribute};
        }
    }

    // Stores characters into a row from `column` on, character i in
    // `attributes[i]`: the first, then each next one until `most` are stored
    // or `stops` is true of the next; they must fit. The count stored.
    template <typename Attributes, typename Stops>
    int store_until(int column, int row, const std::uint8_t* characters, int most, Attributes attributes,
                    Stops stops) {
        ScreenCell* cells = row_to_store(row) + column;
        // Each cell is stored whole, two bytes at once, its bytes put in
        // place by shifts: a cell assembled in memory would make the store
        // wait on the bytes just written there.
        constexpr int character_shift = std::bit_cast<std::uint16_t>(ScreenCell{1, CellAttribute{0}}) == 1 ? 0 : 8;
        constexpr int attribute_shift = 8 - character_shift;
        int count = 0;
        do {
            const auto cell = static_cast<std::uint16_t>(characters[count] << character_shift |
                                                         attributes[count].value << attribute_shift);
            std::memcpy(static_cast<void*>(cells + count), &cell, sizeof cell);
            ++count;
        } while (count < most && !stops(characters[count]));
        stored(row, column, column + count - 1);
        return count;
    }

    // Stores one cell into a row at `column`.
    void store_cell(int column, int row, ScreenCell cell) { writable_row(row, column, column)[column] = cell; }

    // Moves every row up by one; the top row is lost and the bottom row
    // becomes spaces in `fill`.
    void scroll_up(CellAttribute fill);
    // The same `count` times over, in time proportional to the rows: once
    // every row has scrolled in as spaces in `fill`, further scrolls only
    // move the ring.
    void scroll_up(CellAttribute fill, int count);

    // Makes every cell a space in `fill`.
    void clear(CellAttribute fill);

    // The cursor, kept here as a display keeps its own.
    CellPosition cursor{};

    // What changed since `forget_changes`, and which columns of a row.
    const GridChanges& changes() const { return changes_; }
    ColumnSpan changed_columns(int row) const {
        if (changes_.cleared) return ColumnSpan{0, columns() - 1};
        const int index = cells_.physical(row);
        return spans_[index].show == shows_ ? spans_[index].columns : ColumnSpan{};
    }
    void forget_changes() {
        ++shows_;
        changes_ = GridChanges{};
    }

private:
    // What is known of the row stored at an index of cells_.
    struct RowState {
        CellAttribute fill{};  // with `blank`: the attribute of its spaces
        bool blank = false;    // nothing but spaces in `fill`, none stored since
        // The columns whose cells hold what the row shows (none when first >
        // last); the others show spaces in `fill`.
        std::int16_t made_first = 1;
        std::int16_t made_last = 0;
        std::uint64_t clears = 0;  // clears_ when this was noted
    };
    // A row's changed columns, as of a show.
    struct Span {
        ColumnSpan columns;
        std::uint64_t show = 0;  // shows_ when they were marked; none after another
    };

    // What is known of the row stored at `index`, brought past the last clear.
    RowState& row_state(int index) const {
        RowState& state = row_states_[index];
        if (state.clears != clears_) state = RowState{.fill = clear_fill_, .blank = true, .clears = clears_};
        return state;
    }

    // The row's cells, ready to be stored into at columns first-last, which
    // are marked as changed.
    ScreenCell* writable_row(int row, int first, int last) {
        ScreenCell* cells = row_to_store(row);
        stored(row, first, last);
        return cells;
    }
    // The cells of a row about to be stored into, no longer blank; the
    // caller tells `stored` which columns (before the stores or after).
    // Nothing is held across the stores, so that a loop of them keeps its
    // own values in registers.
    ScreenCell* row_to_store(int row) {
        const int index = cells_.physical(row);
        RowState& state = row_state(index);
        state.blank = false;
        blank_since_clear_ = false;
        return cells_.stored_row(index);
    }
    // Columns first-last of a row are stored into: the cells beside them
    // are made (see make_beside) and they are marked as changed.
    void stored(int row, int first, int last) {
        const int index = cells_.physical(row);
        const RowState& state = row_states_[index];
        if (first < state.made_first || last > state.made_last) make_beside(index, first, last);
        mark(index, row, first, last);
    }

    bool made_whole(const RowState& state) const { return state.made_first == 0 && state.made_last == columns() - 1; }
    // Makes every cell of a row noted as blank what it shows.
    [[gnu::noinline]] void draw_blank(int index) const {
        RowState& state = row_states_[index];
        const ScreenCell blank{' ', state.fill};
        if (state.made_first > state.made_last) {
            cells_.fill_stored_row(index, blank);
        } else {
            cells_.fill_stored_columns(index, 0, state.made_first, blank);
            cells_.fill_stored_columns(index, state.made_last + 1, columns(), blank);
        }
        state.made_first = 0;
        state.made_last = static_cast<std::int16_t>(columns() - 1);
    }
    // Columns first-last of a row, not all of them made, are stored into
    // (before this or after). The first store since the row was blanked
    // makes no other cell; a later one beyond the columns made makes the
    // whole row, so that a row costs one pass over its cells at most,
    // however it is written.
    [[gnu::noinline]] void make_beside(int index, int first, int last) {
        RowState& state = row_states_[index];
        if (state.made_first > state.made_last) {
            state.made_first = static_cast<std::int16_t>(first);
            state.made_last = static_cast<std::int16_t>(last);
            return;
        }
        // Every column but those made and those stored: the two spans in order.
        int a_first = state.made_first, a_last = state.made_last, b_first = first, b_last = last;
        if (b_first < a_first) {
            std::swap(a_first, b_first);
            std::swap(a_last, b_last);
        }
        const ScreenCell blank{' ', state.fill};
        cells_.fill_stored_columns(index, 0, a_first, blank);
        cells_.fill_stored_columns(index, a_last + 1, b_first, blank);
        cells_.fill_stored_columns(index, std::max(a_last, b_last) + 1, columns(), blank);
        state.made_first = 0;
        state.made_last = static_cast<std::int16_t>(columns() - 1);
    }

    // Adds columns first-last of a row, stored at `index`, to what changed.
    void mark(int index, int row, int first, int last) {
        Span& marked = spans_[index];
        ColumnSpan& span = marked.columns;
        if (marked.show != shows_ || span.empty()) {
            span = ColumnSpan{first, last};
            marked.show = shows_;
        } else {
            span.first = std::min(span.first, first);
            span.last = std::max(span.last, last);
        }
        if (changes_.first_row > changes_.last_row) {
            changes_.first_row = row;
            changes_.last_row = row;
        } else {
            changes_.first_row = std::min(changes_.first_row, row);
            changes_.last_row = std::max(changes_.last_row, row);
        }
    }

    // Drawn when first read (see draw_blank), so the readers of a const grid may fill them in.
    mutable RowRing<ScreenCell> cells_;
    mutable std::vector<RowState> row_states_;  // by the row's place in cells_
    std::vector<Span> spans_;                   // by the row's place in cells_
    std::uint64_t clears_ = 0;                  // clears made
    CellAttribute clear_fill_{};                // the last clear's fill
    std::uint64_t shows_ = 0;                   // changes forgotten
    bool blank_since_clear_ = false;            // see blank_since_clear
    GridChanges changes_;
};

}  // namespace varnook
