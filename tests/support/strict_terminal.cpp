/*
 * Plays the terminal at the receiving end of a renderer: feed() walks the bytes, moves the cursor,
 * changes the pen and fills a grid of cells, and calls error() for input outside the small set it
 * knows. Reading goes on after an error, so one run can report several. wrap_pending_ links the
 * parts: put_glyph() sets it in the last column, the next glyph acts on it, and cursor moves clear
 * it. cell() gives the result in the form tests compare.
 */
#include "support/strict_terminal.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/glyph_decoding.h"

namespace varnook::testing {

StrictTerminal::StrictTerminal(int columns, int rows, GlyphSet glyphs, StrictTerminalKind kind)
    : CellGridTerminal(columns, rows), glyphs_(glyphs), kind_(kind) {}

// Accepts CR, LF, BS, BEL, SI, CSI H/G/J/m/@, ESC ( B and UTF-8 glyphs of screen bytes.
void StrictTerminal::feed(std::string_view bytes) {
    // Nothing is carried over between calls, so a sequence or character cut in two by the caller
    // is an error.
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0x1B) {
            if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
                i = control_sequence(bytes, i + 2);
            } else if (i + 2 < bytes.size() && bytes[i + 1] == '(' && bytes[i + 2] == 'B') {
                i += 3;
            } else {
                error("escape not starting a known sequence");
                // Skips only the escape; the bytes after it are read as ordinary input.
                ++i;
            }
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            switch (byte) {
                case '\r': column_ = 0, wrap_pending_ = false; break;
                case '\n': line_feed(); break;
                case '\b':
                    // With a wrap pending the cursor still stands in the last column, so the first
                    // backspace only cancels the wrap. On 80 columns it stays at 79, and a second
                    // one moves it to 78.
                    if (column_ > 0 && !wrap_pending_) --column_;
                    wrap_pending_ = false;
                    break;
                case '\a': ++bells_; break;
                case 0x0F: break;  // shift in: the character set already in use
                default: {
                    char text[32];
                    std::snprintf(text, sizeof text, "control byte %02X", byte);
                    error(text);
                }
            }
            ++i;
            continue;
        }
        char32_t code_point = 0;
        const int length = decode_utf8(bytes.substr(i), code_point);
        // Code points 0x80 to 0x9F are control characters even when well encoded. Only one byte is
        // skipped, so the rest of such a character is reported as well.
        if (length == 0 || (code_point >= 0x80 && code_point < 0xA0)) {
            error("byte that is no UTF-8 glyph");
            ++i;
            continue;
        }
        const int glyph = byte_of_glyph(code_point, glyphs_);
        if (glyph < 0) error("glyph of no screen byte");
        // A glyph without a screen byte is stored as -1, so the cursor still advances and later
        // cells keep their places.
        put_glyph(glyph);
        i += length;
    }
}

// Parses ESC [ parameters final, from just after the '['; returns the index after it.
std::size_t StrictTerminal::control_sequence(std::string_view bytes, std::size_t start) {
    std::vector<int> parameters;
    int value = 0;
    bool digits = false;
    std::size_t i = start;
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            digits = true;
        } else if (c == ';') {
            // An omitted number counts as 0, so ";5H" gives 0 and 5.
            parameters.push_back(digits ? value : 0);
            value = 0;
            digits = false;
        } else {
            break;
        }
    }
    if (i >= bytes.size()) {
        error("unfinished control sequence");
        return i;
    }
    const bool empty = parameters.empty() && !digits;
    if (!empty) parameters.push_back(digits ? value : 0);
    // Zero and missing both mean the fallback: for ";5H" the row becomes 1 and the column 5, which
    // is row_ 0 and column_ 4.
    const auto parameter = [&](std::size_t index, int fallback) {
        return index < parameters.size() && parameters[index] > 0 ? parameters[index] : fallback;
    };
    switch (bytes[i]) {
        case 'H':
            // Positions count from 1 and stop at the edge: row 30 of 25 gives row_ 24.
            row_ = std::min(parameter(0, 1), rows_) - 1;
            column_ = std::min(parameter(1, 1), columns_) - 1;
            wrap_pending_ = false;
            break;
        case 'G':
            column_ = std::min(parameter(0, 1), columns_) - 1;
            wrap_pending_ = false;
            break;
        case 'J':
            if (parameter(0, 0) == 2) erase(0, columns_ * rows_);
            else if (empty || parameters[0] == 0) erase(row_ * columns_ + column_, columns_ * rows_);
            else error("unknown erase");
            break;
        case 'm': select_graphic_rendition(parameters, empty); break;
        case '@': {  // blanks inserted at the cursor; the row's last cells fall off
            // On 10 columns with the cursor at 7, a count of 5 is cut to 3, the cells left in the
            // row.
            const int count = std::min(parameter(0, 1), columns_ - column_);
            Cell* row = &at(0, row_);
            // Source and target overlap to the right, so the copy must run from the end. With a
            // count of 1 in that row, cells 7 and 8 move to 8 and 9, and 7 is blanked.
            std::copy_backward(row + column_, row + columns_ - count, row + columns_);
            erase(row_ * columns_ + column_, row_ * columns_ + column_ + count);
            wrap_pending_ = false;
            break;
        }
        default: error(std::string("unknown control sequence final ") + bytes[i]);
    }
    return i + 1;
}

// Applies the SGR parameters the renderer may use.
void StrictTerminal::select_graphic_rendition(const std::vector<int>& parameters, bool empty) {
    // A sequence without parameters is a reset, just as 0 is.
    if (empty) pen_ = Pen{};
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const int p = parameters[i];
        if (p == 0) pen_ = Pen{};
        else if (p == 1) pen_.bold = true;
        else if (p == 5) pen_.blink = true;
        else if (p == 22) pen_.bold = false;
        else if (p == 25) pen_.blink = false;
        else if (p >= 30 && p <= 37) pen_.foreground = swap_red_blue(p - 30);
        else if (p == 39) pen_.foreground = -1;
        else if (p >= 40 && p <= 47) pen_.background = swap_red_blue(p - 40);
        else if (p == 49) pen_.background = -1;
        else if (p >= 90 && p <= 97) pen_.foreground = swap_red_blue(p - 90) | 8;
        else if ((p == 38 || p == 48) && i + 4 < parameters.size() && parameters[i + 1] == 2) {
            // The colour takes five parameters in all: four are skipped here and the loop steps
            // over the fifth.
            const int colour = pc_colour_of_rgb(parameters[i + 2], parameters[i + 3], parameters[i + 4]);
            (p == 38 ? pen_.foreground : pen_.background) = colour;
            i += 4;
        } else if ((p == 38 || p == 48) && i + 2 < parameters.size() && parameters[i + 1] == 5) {
            // SGR numbers red 1 and blue 4, PC attributes the other way round, hence the swap.
            // Indexes from 16 up become -2, which is neither one of the sixteen colours nor the
            // default, -1.
            const int index = parameters[i + 2];
            (p == 38 ? pen_.foreground : pen_.background) = index < 16 ? swap_red_blue(index) : -2;
            i += 2;
        } else {
            error("unknown SGR parameter " + std::to_string(p));
        }
    }
}

// Writes a glyph at the cursor and moves on, wrapping as this kind of terminal does.
void StrictTerminal::put_glyph(int glyph) {
    // On 80 columns the 80th glyph leaves the cursor at 79; only the 81st moves it to the next
    // row, scrolling if need be.
    if (wrap_pending_) {
        wrap_pending_ = false;
        column_ = 0;
        line_feed();
    }
    // Counted before the cursor moves, whichever way this terminal wraps; without deferred wrap
    // such a write scrolls the screen at once.
    if (column_ == columns_ - 1 && row_ == rows_ - 1) ++bottom_right_writes_;
    at(column_, row_) = Cell{glyph, pen_};
    if (column_ + 1 < columns_) {
        ++column_;
    } else if (kind_.deferred_wrap) {
        wrap_pending_ = true;
    } else {
        column_ = 0;
        line_feed();
    }
}

// Moves down a row, scrolling on the bottom row; the column stays.
void StrictTerminal::line_feed() {
    wrap_pending_ = false;
    if (row_ + 1 < rows_) {
        ++row_;
        return;
    }
    // Cells lie row by row, so dropping the first columns_ of them moves every row up by one. The
    // new bottom row then goes through erase() to get the right background.
    cells_.erase(cells_.begin(), cells_.begin() + columns_);
    cells_.resize(cells_.size() + columns_);
    erase((rows_ - 1) * columns_, rows_ * columns_);
}

// Blanks the cells [from, to) in reading order, in the pen's background with bce.
void StrictTerminal::erase(int from, int to) {
    // Only the background can come from the pen; blanks carry no bold, blink or foreground.
    Pen fill;
    if (kind_.background_colour_erase) fill.background = pen_.background;
    for (int i = from; i < to; ++i) cells_[i] = Cell{' ', fill};
}

// Reads a cell back with bold shown as bright.
ShownCell StrictTerminal::cell(int column, int row) const {
    const Cell& c = at(column, row);
    ShownCell shown;
    shown.glyph = c.glyph;
    // Bold turns colour 4 into 12, while the negative values have no bright form and stay as they
    // are.
    shown.foreground = c.pen.bold && c.pen.foreground >= 0 ? c.pen.foreground | 8 : c.pen.foreground;
    shown.background = c.pen.background;
    shown.blink = c.pen.blink;
    return shown;
}

}  // namespace varnook::testing
