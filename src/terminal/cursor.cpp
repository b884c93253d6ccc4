#include "terminal/cursor.h"

#include <limits>

#include "console/decimal.h"

namespace varnook {
namespace {

constexpr std::size_t impossible = std::numeric_limits<std::size_t>::max() / 4;

}  // namespace

// Checks whether cup and hpa are the ECMA-48 forms, which are then formatted without terminfo.
TerminalCursor::TerminalCursor(const TerminalDescription& description, int columns, int rows)
    : description_(description), columns_(columns), rows_(rows) {
    standard_cup_ = description_.expand(description_.cursor_address, 12, 34) == "\x1b[13;35H" &&
                    description_.expand(description_.cursor_address, 0, 0) == "\x1b[1;1H";
    standard_hpa_ = description_.expand(description_.column_address, 12) == "\x1b[13G";
}

void TerminalCursor::resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    known_ = false;
}

void TerminalCursor::place(int column, int row) {
    known_ = true;
    column_ = column;
    row_ = row;
}

void TerminalCursor::advance() {
    if (column_ + 1 >= columns_) known_ = false;
    else ++column_;
}

// Tries an absolute move, a move within the row, and a line feed plus a move within
// the row, and picks the shortest.
TerminalCursor::Plan TerminalCursor::plan(int column, int row) const {
    if (known_ && column == column_ && row == row_) return Plan{Way::stay, Horizontal::stay, 0};
    Plan best{Way::address, Horizontal::none, cursor_address_cost(column, row)};
    if (known_ && row == row_) {
        std::size_t cost = 0;
        const Horizontal horizontal = horizontal_way(column_, column, cost);
        if (cost < best.cost) best = Plan{Way::same_row, horizontal, cost};
    }
    // A line feed moves straight down (it would scroll on the bottom row, but no target lies below that).
    if (known_ && row == row_ + 1 && !description_.cursor_down.empty()) {
        std::size_t cost = 0;
        const Horizontal horizontal = horizontal_way(column_, column, cost);
        cost += description_.cursor_down.size();
        if (cost < best.cost) best = Plan{Way::next_row, horizontal, cost};
    }
    return best;
}

void TerminalCursor::move_to(int column, int row, std::string& out) {
    const Plan chosen = plan(column, row);
    switch (chosen.way) {
        case Way::stay: break;
        case Way::address: append_cursor_address(column, row, out); break;
        case Way::same_row: append_horizontal(chosen.horizontal, column, out); break;
        case Way::next_row:
            out += description_.cursor_down;
            append_horizontal(chosen.horizontal, column, out);
            break;
    }
    place(column, row);
}

// The cheapest way to go from one column to another within a row, and its cost in bytes.
TerminalCursor::Horizontal TerminalCursor::horizontal_way(int from, int to, std::size_t& cost) const {
    if (from == to) {
        cost = 0;
        return Horizontal::stay;
    }
    Horizontal way = Horizontal::none;
    cost = impossible;
    const auto consider = [&](Horizontal candidate, std::size_t candidate_cost) {
        if (candidate_cost < cost) {
            cost = candidate_cost;
            way = candidate;
        }
    };
    if (to == 0 && !description_.carriage_return.empty())
        consider(Horizontal::carriage_return, description_.carriage_return.size());
    if (to == from - 1 && !description_.cursor_left.empty())
        consider(Horizontal::left, description_.cursor_left.size());
    if (!description_.column_address.empty()) consider(Horizontal::column_address, column_address_cost(to));
    return way;
}

// Appends a move within the row chosen by horizontal_way.
void TerminalCursor::append_horizontal(Horizontal way, int column, std::string& out) const {
    switch (way) {
        case Horizontal::stay:
        case Horizontal::none: break;
        case Horizontal::carriage_return: out += description_.carriage_return; break;
        case Horizontal::left: out += description_.cursor_left; break;
        case Horizontal::column_address: append_column_address(column, out); break;
    }
}

// The length of the absolute move to (column, row).
std::size_t TerminalCursor::cursor_address_cost(int column, int row) const {
    if (!standard_cup_) return description_.expand(description_.cursor_address, row, column).size();
    if (column == 0) return row == 0 ? 3 : 3 + decimal_digits(row + 1);
    return 4 + decimal_digits(row + 1) + decimal_digits(column + 1);
}

// Appends the absolute move to (column, row); the standard form leaves out default parameters.
void TerminalCursor::append_cursor_address(int column, int row, std::string& out) const {
    if (!standard_cup_) {
        out += description_.expand(description_.cursor_address, row, column);
        return;
    }
    out += "\x1b[";
    if (row > 0 || column > 0) append_decimal(out, row + 1);
    if (column > 0) {
        out += ';';
        append_decimal(out, column + 1);
    }
    out += 'H';
}

// The length of the move to a column of the current row.
std::size_t TerminalCursor::column_address_cost(int column) const {
    if (!standard_hpa_) return description_.expand(description_.column_address, column).size();
    return 3 + decimal_digits(column + 1);
}

// Appends the move to a column of the current row.
void TerminalCursor::append_column_address(int column, std::string& out) const {
    if (!standard_hpa_) {
        out += description_.expand(description_.column_address, column);
        return;
    }
    out += "\x1b[";
    append_decimal(out, column + 1);
    out += 'G';
}

}  // namespace varnook
