// The terminal's cursor as far as the renderer knows it, and the cheapest
// exact way to move it.
#pragma once

#include <cstddef>
#include <string>

#include "terminal/description.h"

namespace varnook {

class TerminalCursor {
public:
    TerminalCursor(const TerminalDescription& description, int columns, int rows);

    // The terminal is now columns x rows and the cursor unknown.
    void resize(int columns, int rows);
    // From now on the cursor is unknown.
    void forget() { known_ = false; }
    // The cursor is known to be at (column, row).
    void place(int column, int row);
    // The cursor has drawn one glyph: it moves right, or is unknown after the last column
    // (the terminal's wrap is never relied on).
    void advance();

    bool known() const { return known_; }
    int column() const { return column_; }
    int row() const { return row_; }

    // Appends the cheapest sequence that puts the cursor exactly at (column, row).
    void move_to(int column, int row, std::string& out);
    // The length of what move_to(column, row) would send.
    std::size_t move_cost(int column, int row) const { return plan(column, row).cost; }

private:
    enum class Horizontal { stay, carriage_return, left, column_address, none };
    enum class Way { stay, address, same_row, next_row };
    struct Plan {
        Way way = Way::address;
        Horizontal horizontal = Horizontal::none;
        std::size_t cost = 0;
    };

    Plan plan(int column, int row) const;

    Horizontal horizontal_way(int from, int to, std::size_t& cost) const;
    void append_horizontal(Horizontal way, int column, std::string& out) const;
    std::size_t cursor_address_cost(int column, int row) const;
    void append_cursor_address(int column, int row, std::string& out) const;
    std::size_t column_address_cost(int column) const;
    void append_column_address(int column, std::string& out) const;

    TerminalDescription description_;  // a copy, so the renderer stays safe to move
    bool standard_cup_ = false;  // cup is ESC [ row ; column H, so it can be formatted here
    bool standard_hpa_ = false;  // hpa is ESC [ column G
    int columns_;
    int rows_;
    bool known_ = false;
    int column_ = 0;
    int row_ = 0;
};

}  // namespace varnook
