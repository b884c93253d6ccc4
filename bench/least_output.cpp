#include "least_output.h"

#include <algorithm>

namespace varnook::bench {
namespace {

// The number of decimal digits of a positive number.
std::size_t digits(int value) {
    std::size_t count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

// ESC [ n <final>, with n left out where it is 1.
std::size_t counted_move(int n) { return 3 + (n > 1 ? digits(n) : 0); }

// ESC [ row ; column H, with default parameters left out.
std::size_t absolute_move(int column, int row) {
    if (column == 0) return row == 0 ? 3 : 3 + digits(row + 1);
    return 4 + digits(row + 1) + digits(column + 1);
}

}  // namespace

LeastOutput::LeastOutput(const TerminalDescription& d, GlyphSet glyphs, int columns, int rows)
    : glyph_set_(glyphs),
      columns_(columns),
      rows_(rows),
      bce_(d.background_colour_erase),
      sixteen_(d.colours >= 16 || d.direct_colour),
      has_blink_(!d.enter_blink.empty()),
      has_colours_(d.colours >= 8 && !d.set_foreground.empty() && !d.set_background.empty()),
      clear_cost_(d.clear_screen.size()),
      scroll_cost_(d.scroll_forward.size()),
      erase_line_cost_(3),  // ESC [ K: every terminal this is measured on has it
      bell_cost_(d.bell.size()),
      image_(static_cast<std::size_t>(columns) * rows) {}

// What a grid cell shows on this terminal.
LeastOutput::Look LeastOutput::look_of(ScreenCell cell) const {
    Look look;
    look.glyph = glyph_representative(cell.character, glyph_set_);
    look.foreground = has_colours_ ? cell.attribute.foreground() : defaults;
    look.background = has_colours_ ? cell.attribute.background() : defaults;
    look.blink = has_blink_ && cell.attribute.blink();
    return look;
}

// True when the terminal already shows what is wanted: for a blank, its background.
bool LeastOutput::looks_alike(const Look& shown, const Look& wanted) const {
    if (shown.glyph == 0) return false;
    if (wanted.blank()) return shown.blank() && shown.background == wanted.background;
    return shown == wanted;
}

// The shortest SGR that gives the pen what a cell in `wanted` needs: either
// the parameters that change (foreground 2 digits, background 2, blink on 1
// or off 2, bold on 1 or off 2; off from an unknown pen 1, the 0 that makes
// it known), or 0 and then every needed one that is not a default. ESC [ and
// m add 3 bytes, each further parameter a separator.
// With `apply` the pen takes the change.
std::size_t LeastOutput::pen_change(Pen& pen, const Look& wanted, bool apply) const {
    if (!has_colours_ && !has_blink_) return 0;
    Pen needed{unknown, unknown, unknown, unknown};  // unknown here: does not matter
    if (has_colours_) needed.background = wanted.background;
    if (!wanted.blank()) {
        if (has_colours_) needed.foreground = sixteen_ ? wanted.foreground : wanted.foreground & 7;
        if (has_blink_) needed.blink = wanted.blink ? 1 : 0;
        if (has_colours_ && !sixteen_) needed.bold = wanted.foreground >= 8 ? 1 : 0;
    }
    std::size_t changed_chars = 0, changed_count = 0, reset_chars = 1, reset_count = 1;
    const auto consider = [&](int want, int have, std::size_t on_chars, std::size_t off_chars, bool colour) {
        if (want == unknown) return;
        if (want != have) {
            // Off from unknown: a 0 in any earlier SGR makes it known, for one byte.
            changed_chars += colour ? 2 : want == 1 ? on_chars : have == unknown ? 1 : off_chars;
            ++changed_count;
        }
        if (colour || want == 1) {  // after a reset the colours are defaults, blink and bold off
            reset_chars += colour ? 2 : on_chars;
            ++reset_count;
        }
    };
    consider(needed.foreground, pen.foreground, 0, 0, true);
    consider(needed.background, pen.background, 0, 0, true);
    consider(needed.blink, pen.blink, 1, 2, false);
    consider(needed.bold, pen.bold, 1, 2, false);
    if (changed_count == 0) return 0;
    const std::size_t incremental = 3 + changed_chars + (changed_count - 1);
    const std::size_t reset = 3 + reset_chars + (reset_count - 1);
    if (apply) {
        if (reset < incremental) pen = Pen{defaults, defaults, 0, 0};
        if (needed.foreground != unknown) pen.foreground = needed.foreground;
        if (needed.background != unknown) pen.background = needed.background;
        if (needed.blink != unknown) pen.blink = needed.blink;
        if (needed.bold != unknown) pen.bold = needed.bold;
    }
    return std::min(incremental, reset);
}

// The SGR that makes the pen's background `background`, for an erase on a bce terminal.
std::size_t LeastOutput::background_change(int background) {
    Look blank;
    blank.glyph = ' ';
    blank.background = background;
    return pen_change(pen_, blank, true);
}

// The cheapest single move within the cursor's row.
std::size_t LeastOutput::same_row_cost(int from, int to) const {
    if (from == to) return 0;
    std::size_t best = 3 + digits(to + 1);  // column address
    if (to == 0) best = std::min<std::size_t>(best, 1);  // CR
    if (to == from - 1) best = std::min<std::size_t>(best, 1);  // BS
    if (to < from) best = std::min(best, counted_move(from - to));  // cursor left
    if (to > from) best = std::min({best, counted_move(to - from), static_cast<std::size_t>(to - from)});  // right, or reprint
    return best;
}

// The cheapest one move from where the cursor is; an absolute one when it is not known.
std::size_t LeastOutput::jump_cost(int column, int row) const {
    if (cursor_known_ && column == column_ && row == row_) return 0;
    std::size_t best = absolute_move(column, row);
    if (!cursor_known_) return best;
    if (row == row_) return std::min(best, same_row_cost(column_, column));
    const std::size_t vertical = row == row_ + 1 ? 1 : counted_move(std::abs(row - row_));  // LF, or up / down
    return std::min(best, vertical + same_row_cost(column_, column));
}

void LeastOutput::jump(int column, int row) {
    moves += jump_cost(column, row);
    cursor_known_ = true;
    column_ = column;
    row_ = row;
}

void LeastOutput::fill(Look look) { std::fill(image_.begin(), image_.end(), look); }

void LeastOutput::scroll(int count, Look look) {
    const auto shift = static_cast<std::ptrdiff_t>(count) * columns_;
    std::move(image_.begin() + shift, image_.end(), image_.begin());
    std::fill(image_.end() - shift, image_.end(), look);
}

void LeastOutput::step(const ScreenGrid& grid, std::span<const std::uint8_t> written) {
    const GridChanges& changes = grid.changes();
    Look blank;
    blank.glyph = ' ';
    blank.background = defaults;

    // A clear: the first step's, of a terminal whose contents are unknown, or the grid's own.
    if (first_ || changes.cleared) {
        const CellAttribute fill_attribute = changes.cleared ? changes.clear_fill : grid.cell(0, 0).attribute;
        Look fill_look = blank;
        if (bce_ && has_colours_) {
            fill_look.background = look_of(ScreenCell{' ', fill_attribute}).background;
            pen += background_change(fill_look.background);
        }
        clears += clear_cost_;
        fill(fill_look);
        cursor_known_ = true;
        column_ = row_ = 0;
        first_ = false;
    }
    // Scrolls, with line feeds on the bottom row.
    if (changes.scrolled > 0) {
        const int count = std::min(changes.scrolled, rows_);
        jump(cursor_known_ ? column_ : 0, rows_ - 1);
        Look fill_look = blank;
        if (bce_ && has_colours_) {
            fill_look.background = look_of(ScreenCell{' ', changes.scroll_fill}).background;
            pen += background_change(fill_look.background);
        }
        clears += count * scroll_cost_;
        scroll(count, fill_look);
    }

    // The cells that must look different, in runs of neighbours.
    for (int row = 0; row < rows_; ++row) {
        const ScreenCell* cells = grid.row_cells(row);
        for (int first = 0; first < columns_;) {
            if (looks_alike(shown(first, row), look_of(cells[first]))) {
                ++first;
                continue;
            }
            int last = first;
            bool all_blank = look_of(cells[first]).blank();
            while (last + 1 < columns_ && !looks_alike(shown(last + 1, row), look_of(cells[last + 1]))) {
                ++last;
                all_blank = all_blank && look_of(cells[last]).blank();
            }
            // Drawn glyph by glyph ...
            Pen trial = pen_;
            std::size_t drawn = 0;
            for (int column = first; column <= last; ++column) {
                drawn += pen_change(trial, look_of(cells[column]), true) +
                         glyph_bytes(cells[column].character, glyph_set_).size();
            }
            // ... or erased to the end of the row, where that gives the blanks' look.
            const Look first_look = look_of(cells[first]);
            bool one_background = true;
            for (int column = first; column <= last; ++column)
                one_background = one_background && look_of(cells[column]).background == first_look.background;
            const bool erasable = all_blank && last == columns_ - 1 && one_background &&
                                  (bce_ || first_look.background == defaults);
            Pen erase_pen = pen_;
            const std::size_t erase_pen_cost = erasable && bce_ ? pen_change(erase_pen, first_look, true) : 0;

            jump(first, row);
            if (erasable && erase_pen_cost + erase_line_cost_ < drawn) {
                pen += erase_pen_cost;
                clears += erase_line_cost_;
                pen_ = erase_pen;
            } else {
                for (int column = first; column <= last; ++column) {
                    pen += pen_change(pen_, look_of(cells[column]), true);
                    glyphs += glyph_bytes(cells[column].character, glyph_set_).size();
                }
                column_ = last + 1;
                if (column_ == columns_) cursor_known_ = false;  // waiting to wrap
            }
            for (int column = first; column <= last; ++column) shown(column, row) = look_of(cells[column]);
            first = last + 1;
        }
    }

    bells += static_cast<std::size_t>(std::count(written.begin(), written.end(), std::uint8_t{7})) * bell_cost_;
    jump(std::min<int>(grid.cursor.column, columns_ - 1), std::min<int>(grid.cursor.row, rows_ - 1));
}

}  // namespace varnook::bench
