// Draws the model screen onto a real terminal by difference: it keeps a copy
// of what the terminal shows and sends only the cells that look different.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "console/glyphs.h"
#include "console/row_ring.h"
#include "console/screen_grid.h"
#include "terminal/cursor.h"
#include "terminal/description.h"
#include "terminal/pen.h"

namespace varnook {

class TerminalRenderer {
public:
    // `columns` x `rows` is the terminal's size; its contents are unknown at first.
    TerminalRenderer(TerminalDescription description, GlyphSet glyphs, int columns, int rows);

    // Appends to `out` the bytes that make the terminal show `grid` (cells, colours, cursor),
    // going by the grid's changes since the last render.
    void render(const ScreenGrid& grid, std::span<const std::uint8_t> written, std::string& out);

    // From now on the terminal's contents, pen and cursor are unknown and its size is
    // columns x rows: the next render clears it (see start_over) and draws the whole
    // grid, as much as fits, top-left.
    void forget_terminal(int columns, int rows);

    // Bytes that give the terminal back as it was found, for a stop or the
    // exit: the default colours (sgr0, or nothing for a terminal without
    // attributes), and the wrap on again once a render has turned it off (a
    // write cut between the wrap's off and on would leave it off).
    std::string hand_back() const;

    // The cells of the copy kept of the terminal.
    std::size_t copied_cells() const { return shadow_.size(); }

private:
    // What one terminal cell shows, reduced to what can be seen: the glyph's
    // representative byte and the visible attribute bits.
    struct Look {
        enum class Colours : std::uint8_t { unknown, defaults, attribute };
        std::uint8_t glyph = ' ';
        CellAttribute attribute{};
        Colours colours = Colours::unknown;

        friend bool operator==(Look, Look) = default;
    };

    void render_stream(std::span<const std::uint8_t> written, std::string& out);
    void start_over(const ScreenGrid& grid, std::string& out);
    CellAttribute usual_fill(const ScreenGrid& grid) const;
    void clear_terminal(const ScreenGrid& grid, std::string& out);
    void scroll_terminal(const ScreenGrid& grid, std::string& out);
    void compare_changes(const ScreenGrid& grid, std::string& out);
    void compare_cells(const ScreenGrid& grid, int row, int first, int last, std::string& out);
    bool print_last_cell_unwrapped(const ScreenGrid& grid, int row, std::string& out);
    bool insert_last_cell(const ScreenGrid& grid, int row, std::string& out);
    void move_cursor(const ScreenGrid& grid, int column, int row, std::string& out);
    void clear_placed_cursor();
    Look look_of(ScreenCell cell) const;
    Look blank_look(CellAttribute fill) const;
    Look& shadow(int column, int row) { return shadow_.row(row)[column]; }
    void fill_shadow(Look look) { shadow_.fill(look); }
    void scroll_shadow(int count, Look fill);

    TerminalDescription description_;
    GlyphSet glyphs_;
    int columns_;
    int rows_;
    TerminalPen pen_;
    TerminalCursor cursor_;
    // What the terminal shows where a grid can be drawn: its top-left
    // cells, at most largest_side each way. The renderer never draws
    // beyond a grid, so the rest of a larger terminal needs no copy.
    RowRing<Look> shadow_{1, 1, Look{}};
    Look default_look_;         // a blank in the terminal's default colours
    bool terminal_unknown_ = true;
    bool compare_all_ = false;  // this render compares every cell that fits, not only the changed ones
    int owed_row_ = -1;         // row of a last-column cell the terminal could not be given, or -1
    bool wrap_turned_off_ = false;  // a render has sent the wrap's off (and its on after it)
    int grid_columns_ = 0;      // the size of the grid last drawn
    int grid_rows_ = 0;
};

}  // namespace varnook
