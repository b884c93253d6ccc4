#include "terminal/renderer.h"

#include <algorithm>
#include <utility>

namespace varnook {

TerminalRenderer::TerminalRenderer(TerminalDescription description, GlyphSet glyphs, int columns, int rows)
    : description_(std::move(description)),
      glyphs_(glyphs),
      columns_(std::max(1, columns)),
      rows_(std::max(1, rows)),
      pen_(description_),
      cursor_(description_, columns_, rows_) {
    default_look_ = Look{' ', CellAttribute{}, pen_.has_colours() ? Look::Colours::defaults : Look::Colours::attribute};
    forget_terminal(columns_, rows_);
}

void TerminalRenderer::forget_terminal(int columns, int rows) {
    columns_ = std::max(1, columns);
    rows_ = std::max(1, rows);
    shadow_.assign(std::min(columns_, largest_side), std::min(rows_, largest_side), Look{});
    pen_.forget();
    cursor_.resize(columns_, rows_);
    terminal_unknown_ = true;
    owed_row_ = -1;
}

std::string TerminalRenderer::hand_back() const {
    std::string bytes = pen_.reset();
    if (wrap_turned_off_) bytes += description_.enter_auto_margin;
    return bytes;
}

void TerminalRenderer::render(const ScreenGrid& grid, std::span<const std::uint8_t> written, std::string& out) {
    // Clear and scroll as the grid did, then send the cells that differ, the bells, and the cursor.
    if (!description_.cursor_addressing) {
        render_stream(written, out);
        return;
    }
    if (grid.columns() != grid_columns_ || grid.rows() != grid_rows_) {
        // Whatever the terminal shows around a grid of another size is stale.
        terminal_unknown_ = true;
        grid_columns_ = grid.columns();
        grid_rows_ = grid.rows();
    }
    if (terminal_unknown_) {
        start_over(grid, out);
    } else {
        if (grid.changes().cleared) clear_terminal(grid, out);
        if (grid.changes().scrolled > 0) scroll_terminal(grid, out);
    }
    compare_changes(grid, out);

    for (const std::uint8_t byte : written)
        if (byte == 7) out += description_.bell;
    move_cursor(grid, std::min<int>(grid.cursor.column, columns_ - 1), std::min<int>(grid.cursor.row, rows_ - 1), out);
}

// A terminal without cursor addressing gets the written bytes in order: the
// shown ones as glyphs, and CR, LF, bell and backspace acting.
void TerminalRenderer::render_stream(std::span<const std::uint8_t> written, std::string& out) {
    for (const std::uint8_t byte : written) {
        switch (byte) {
            case 7: out += description_.bell; break;
            case 8: out += description_.cursor_left; break;
            case 10: out += '\n'; break;
            case 13: out += '\r'; break;
            default: out += glyph_bytes(byte, glyphs_); break;
        }
    }
}

// Clears the terminal and sets the pen: with bce, and a terminal the grid's
// size, the clear fills with the background most of the grid shows (the
// grid's own fill when it was just cleared), so that those cells need no
// repainting; elsewhere it gives the default colours. Without a clear the
// terminal's contents stay unknown. Every cell that fits is compared next.
void TerminalRenderer::start_over(const ScreenGrid& grid, std::string& out) {
    const bool same_size = grid.columns() == columns_ && grid.rows() == rows_;
    if (description_.clear_screen.empty()) {
        pen_.draw_in_defaults(out);
        fill_shadow(Look{});
        cursor_.forget();
    } else if (description_.background_colour_erase && pen_.has_colours() && same_size) {
        const Look fill = blank_look(usual_fill(grid));
        pen_.draw_in(fill.attribute, true, out);
        out += description_.clear_screen;
        fill_shadow(fill);
        clear_placed_cursor();
    } else {
        pen_.draw_in_defaults(out);
        out += description_.clear_screen;
        fill_shadow(default_look_);
        clear_placed_cursor();
    }
    terminal_unknown_ = false;
    compare_all_ = true;
    owed_row_ = -1;
}

// The attribute of a blank in the background most cells of the grid show;
// the grid's fill when it was cleared and not scrolled since.
CellAttribute TerminalRenderer::usual_fill(const ScreenGrid& grid) const {
    if (grid.changes().cleared && grid.changes().scrolled == 0) return grid.changes().clear_fill;
    int counts[8] = {};
    for (int row = 0; row < grid.rows(); ++row) {
        const ScreenCell* cells = grid.row_cells(row);
        for (int column = 0; column < grid.columns(); ++column) ++counts[cells[column].attribute.background()];
    }
    const int usual = static_cast<int>(std::max_element(std::begin(counts), std::end(counts)) - std::begin(counts));
    return CellAttribute{static_cast<std::uint8_t>(usual << 4)};
}

// Clears the terminal as the grid was cleared. With bce, and a terminal the
// grid's size, the clear fills with the fill's background; otherwise it gives
// the default colours and the difference repaints the cells. The cells around
// a grid of another size are never repainted: the clear is made in the
// default pen, so that a terminal that fills in the current colours whatever
// its description says leaves them in the default colours too.
void TerminalRenderer::clear_terminal(const ScreenGrid& grid, std::string& out) {
    if (description_.clear_screen.empty()) return;  // the grid marked every cell: the difference repaints
    const bool same_size = grid.columns() == columns_ && grid.rows() == rows_;
    Look fill = default_look_;
    if (description_.background_colour_erase && same_size) {
        fill = blank_look(grid.changes().clear_fill);
        pen_.draw_in(fill.attribute, true, out);
    } else if (description_.background_colour_erase || !same_size) {
        pen_.draw_in_defaults(out);
    }
    out += description_.clear_screen;
    fill_shadow(fill);
    clear_placed_cursor();
    owed_row_ = -1;
}

// Scrolls the terminal as the grid scrolled, with line feeds on the bottom row,
// when the terminal is the grid's size; otherwise every cell is compared.
void TerminalRenderer::scroll_terminal(const ScreenGrid& grid, std::string& out) {
    const bool same_size = grid.columns() == columns_ && grid.rows() == rows_;
    if (!same_size || description_.scroll_forward.empty()) {
        compare_all_ = true;
        return;
    }
    const int count = std::min(grid.changes().scrolled, rows_);
    cursor_.move_to(cursor_.known() ? cursor_.column() : 0, rows_ - 1, out);
    Look fill = default_look_;
    if (description_.background_colour_erase) {
        fill = blank_look(grid.changes().scroll_fill);
        pen_.draw_in(fill.attribute, true, out);
    }
    for (int i = 0; i < count; ++i) out += description_.scroll_forward;
    scroll_shadow(count, fill);
    if (owed_row_ >= 0) owed_row_ = owed_row_ - count >= 0 ? owed_row_ - count : -1;
}

// Compares the rows and columns the grid marked (or all of them), and the owed cell.
void TerminalRenderer::compare_changes(const ScreenGrid& grid, std::string& out) {
    const int rows = std::min(grid.rows(), rows_);
    const int columns = std::min(grid.columns(), columns_);
    const int owed = owed_row_;
    owed_row_ = -1;
    if (compare_all_) {
        for (int row = 0; row < rows; ++row) compare_cells(grid, row, 0, columns - 1, out);
        compare_all_ = false;
        return;
    }
    const GridChanges& changes = grid.changes();
    for (int row = std::max(0, changes.first_row); row <= std::min(changes.last_row, rows - 1); ++row) {
        const ColumnSpan span = grid.changed_columns(row);
        if (!span.empty()) compare_cells(grid, row, std::max(0, span.first), std::min(span.last, columns - 1), out);
    }
    if (owed >= 0 && owed < rows && columns == columns_) compare_cells(grid, owed, columns - 1, columns - 1, out);
}

// Sends the cells of one row, from `first` to `last`, that look different on the terminal.
void TerminalRenderer::compare_cells(const ScreenGrid& grid, int row, int first, int last, std::string& out) {
    const ScreenCell* cells = grid.row_cells(row);
    // A glyph in the bottom-right cell of a terminal that wraps at once would scroll it.
    const bool last_cell_scrolls =
        row == rows_ - 1 && description_.auto_right_margin && !description_.deferred_wrap;
    for (int column = first; column <= last; ++column) {
        const Look look = look_of(cells[column]);
        Look& shown = shadow(column, row);
        if (shown == look) continue;
        if (last_cell_scrolls && column == columns_ - 1) {
            // The wrap turned off around it; else the cell pushed into place
            // by an insert; else it is owed, and left out.
            if (!print_last_cell_unwrapped(grid, row, out) && !insert_last_cell(grid, row, out)) owed_row_ = row;
            continue;
        }
        move_cursor(grid, column, row, out);
        pen_.draw_in(look.attribute, look.glyph == ' ', out);
        out += glyph_bytes(cells[column].character, glyphs_);
        cursor_.advance();
        shown = look;
    }
}

// Prints the last cell of a row with the terminal's wrap turned off, so
// that it cannot scroll; the cursor is unknown after it (terminals differ in
// where it stays). False when the terminal cannot turn its wrap off.
bool TerminalRenderer::print_last_cell_unwrapped(const ScreenGrid& grid, int row, std::string& out) {
    const int last = columns_ - 1;
    if (description_.exit_auto_margin.empty() || description_.enter_auto_margin.empty() || last >= grid.columns())
        return false;
    const ScreenCell cell = grid.row_cells(row)[last];
    const Look look = look_of(cell);
    move_cursor(grid, last, row, out);
    pen_.draw_in(look.attribute, look.glyph == ' ', out);
    out += description_.exit_auto_margin;
    wrap_turned_off_ = true;
    out += glyph_bytes(cell.character, glyphs_);
    out += description_.enter_auto_margin;
    cursor_.forget();
    shadow(last, row) = look;
    return true;
}

// Gives the last cell of a row that a glyph must not be printed into (it
// would scroll the terminal) without printing there: the cell is printed one
// column to the left, and the cell before it is inserted in front of it,
// pushing it into place. False when the terminal cannot insert.
bool TerminalRenderer::insert_last_cell(const ScreenGrid& grid, int row, std::string& out) {
    const int last = columns_ - 1;
    if (description_.insert_character.empty() || last < 1 || last >= grid.columns()) return false;
    const ScreenCell* cells = grid.row_cells(row);
    for (const int column : {last, last - 1}) {
        const Look look = look_of(cells[column]);
        move_cursor(grid, last - 1, row, out);
        if (column == last - 1) out += description_.insert_character;
        pen_.draw_in(look.attribute, look.glyph == ' ', out);
        out += glyph_bytes(cells[column].character, glyphs_);
        cursor_.place(last, row);
        shadow(column, row) = look;
    }
    return true;
}

// Moves the cursor; when the target is a few cells to the right and the terminal
// already shows those cells in the current pen, reprinting them is often cheaper.
void TerminalRenderer::move_cursor(const ScreenGrid& grid, int column, int row, std::string& out) {
    constexpr int most_reprinted = 8;
    const int from = cursor_.column();
    if (cursor_.known() && cursor_.row() == row && from < column && column - from <= most_reprinted &&
        row < grid.rows() && column <= grid.columns()) {
        const ScreenCell* cells = grid.row_cells(row);
        std::size_t bytes = 0;
        bool shown_alike = true;
        for (int c = from; c < column && shown_alike; ++c) {
            const Look look = look_of(cells[c]);
            shown_alike = shadow(c, row) == look && pen_.draws_as(look.attribute, look.glyph == ' ');
            bytes += glyph_bytes(cells[c].character, glyphs_).size();
        }
        if (shown_alike && bytes < cursor_.move_cost(column, row)) {
            for (int c = from; c < column; ++c) out += glyph_bytes(cells[c].character, glyphs_);
            cursor_.place(column, row);
            return;
        }
    }
    cursor_.move_to(column, row, out);
}

// What a grid cell looks like on this terminal.
TerminalRenderer::Look TerminalRenderer::look_of(ScreenCell cell) const {
    const std::uint8_t glyph = glyph_representative(cell.character, glyphs_);
    return Look{glyph, pen_.visible(cell.attribute, glyph == ' '), Look::Colours::attribute};
}

// What a blank in `fill` looks like on this terminal.
TerminalRenderer::Look TerminalRenderer::blank_look(CellAttribute fill) const {
    return Look{' ', pen_.visible(fill, true), Look::Colours::attribute};
}

// After a clear: the cursor is home when the clear says so (ESC[H), and
// unknown otherwise (ANSI.SYS's ESC[2J homes it, a VT100's leaves it).
void TerminalRenderer::clear_placed_cursor() {
    if (description_.clear_screen.find("\x1b[H") != std::string::npos) cursor_.place(0, 0);
    else cursor_.forget();
}

// Moves the copy's rows up by `count`, bringing in rows of `fill` at the bottom.
void TerminalRenderer::scroll_shadow(int count, Look fill) {
    for (int i = 0; i < count; ++i) shadow_.scroll_up(fill);
}

}  // namespace varnook
