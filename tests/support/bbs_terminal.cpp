/*
 * Plays a byte stream onto the cell grid and records what it does not accept, carrying on after
 * each error. feed() draws plain bytes through put() and hands each ESC to sequence(), which
 * returns the index of the last byte it used so that feed() resumes behind it. Colour sequences
 * only change the pen; put() copies the pen into the cell, and cell() converts it to PC colours
 * when a test reads it. Cursor, pen and wrap mode last from one feed() to the next, but a sequence
 * has to lie whole within one call.
 */
#include "support/bbs_terminal.h"

#include <algorithm>
#include <cstdio>

namespace varnook::testing {
namespace {

// The offset keeps the two colour orders apart: SGR 31 is stored as 1 and cell() turns it into PC
// colour 4, while SGR 91 is stored as 16 + 4 + 8 = 28 and read back as 12.
constexpr int colour_index = 16;  // pen colours from 16 on are PC colours given by 38;5 or 38;2

std::string hex(int byte) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

}  // namespace

BbsTerminal::BbsTerminal(int columns, int rows) : CellGridTerminal(columns, rows) {}

void BbsTerminal::feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // char may be signed, and bytes from 128 up would then be negative and miss their cases.
        const int byte = static_cast<unsigned char>(bytes[i]);
        switch (byte) {
        case 7: ++bells_; break;
        case 8: column_ = std::max(0, column_ - 1); break;
        // A line feed keeps the column; only CR returns to column 0.
        case 10: line_feed(); break;
        case 13: column_ = 0; break;
        case 27: i = sequence(bytes, i); break;
        case 0: case 9: case 11: case 12: case 14: case 15: case 26: case 127: case 255:
            error("byte " + hex(byte) + " acted on");
            break;
        default: put(byte); break;
        }
    }
}

// Reads ESC [ parameters final; returns the index of the final byte.
std::size_t BbsTerminal::sequence(std::string_view bytes, std::size_t start) {
    if (bytes.substr(start + 1, 2) == "(B") return start + 2;  // G0 as ASCII (xterm's sgr0): nothing changes
    if (start + 1 >= bytes.size() || bytes[start + 1] != '[') {
        // Only the ESC is dropped, so the byte after it is then treated as ordinary input.
        error("ESC without [");
        return start;
    }
    std::size_t i = start + 2;
    const bool private_mode = i < bytes.size() && bytes[i] == '?';
    if (private_mode) ++i;
    std::vector<int> parameters;
    // -1 marks a parameter left out, so ESC[;5H gives {-1, 5} and the row falls back to its
    // default.
    int value = -1;
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
        } else if (c == ';') {
            parameters.push_back(value);
            value = -1;
        } else {
            break;
        }
    }
    // The last parameter has no semicolon behind it and is added here. "1;" gives {1, -1}, while a
    // sequence without parameters keeps an empty list.
    if (value >= 0 || !parameters.empty()) parameters.push_back(value);
    if (i >= bytes.size()) {
        error("cut-off sequence");
        return bytes.size();
    }
    const char final = bytes[i];
    const auto first = [&](int fallback) { return parameters.empty() || parameters[0] < 0 ? fallback : parameters[0]; };
    const std::string text(bytes.substr(start + 1, i - start));
    if (private_mode) {
        // The whole list is compared, so a sequence that sets several modes at once counts as
        // unknown.
        if ((final == 'l' || final == 'h') && parameters == std::vector<int>{7}) wrap_ = final == 'h';
        else if ((final == 'l' || final == 'h') && parameters == std::vector<int>{25}) {}  // cursor shown or hidden
        else error("unknown ESC" + text);
        return i;
    }
    switch (final) {
    case 'H':
    case 'f':
        // Positions count from 1 in the sequence and from 0 here, and are held inside the screen:
        // ESC[99;5H on 25 rows goes to row 24, column 4.
        row_ = std::clamp(first(1) - 1, 0, rows_ - 1);
        column_ = std::clamp(parameters.size() > 1 && parameters[1] > 0 ? parameters[1] - 1 : 0, 0, columns_ - 1);
        break;
    // A count of 0 moves by one, like a missing count.
    case 'A': row_ = std::max(0, row_ - std::max(1, first(1))); break;
    case 'B': row_ = std::min(rows_ - 1, row_ + std::max(1, first(1))); break;
    case 'C': column_ = std::min(columns_ - 1, column_ + std::max(1, first(1))); break;
    case 'D': column_ = std::max(0, column_ - std::max(1, first(1))); break;
    case 'G': column_ = std::clamp(first(1) - 1, 0, columns_ - 1); break;
    case 'd': row_ = std::clamp(first(1) - 1, 0, rows_ - 1); break;
    case 'J':
        if (first(0) == 2) {
            erase(0, columns_ * rows_);  // and home, as ANSI.SYS does
            column_ = row_ = 0;
        }
        else if (first(0) == 0) erase(row_ * columns_ + column_, columns_ * rows_);
        else error("unknown ESC" + text);
        break;
    case 'K':
        if (first(0) == 0) erase(row_ * columns_ + column_, (row_ + 1) * columns_);
        else error("unknown ESC" + text);
        break;
    case '@': {
        // The count is cut to the room right of the cursor: 5 at column 78 of 80 becomes 2.
        const int count = std::min(std::max(1, first(1)), columns_ - column_);
        // Copying runs from the right end leftwards, since the other direction would overwrite
        // cells before they were moved.
        for (int c = columns_ - 1; c >= column_ + count; --c) at(c, row_) = at(c - count, row_);
        for (int c = column_; c < column_ + count; ++c) at(c, row_) = Cell{};
        break;
    }
    case 'm': graphic_rendition(parameters); break;
    default: error("unknown ESC" + text); break;
    }
    return i;
}

void BbsTerminal::graphic_rendition(const std::vector<int>& parameters) {
    if (parameters.empty()) pen_ = Pen{};
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        // A parameter left out counts as 0, so ESC[;31m resets the pen before setting the colour.
        const int p = parameters[k] < 0 ? 0 : parameters[k];
        if (p == 0) pen_ = Pen{};
        else if (p == 1) pen_.bold = true;
        else if (p == 5) pen_.blink = true;
        else if (p == 10) {}  // the primary font
        else if (p == 22) pen_.bold = false;
        else if (p == 25) pen_.blink = false;
        else if (p >= 30 && p <= 37) pen_.foreground = p - 30;
        else if (p == 39) pen_.foreground = -1;
        else if (p >= 40 && p <= 47) pen_.background = p - 40;
        else if (p == 49) pen_.background = -1;
        else if (p >= 90 && p <= 97) pen_.foreground = colour_index + swap_red_blue(p - 90) + 8;
        else if ((p == 38 || p == 48) && k + 2 < parameters.size() && parameters[k + 1] == 5) {
            const int n = parameters[k + 2];
            // The index is in ANSI order: 9 becomes PC colour 12. Indexes from 16 on become -2,
            // which matches no grid colour.
            const int colour = n >= 0 && n < 16 ? colour_index + swap_red_blue(n) : -2;
            (p == 38 ? pen_.foreground : pen_.background) = colour;
            // The two parameters used are skipped; otherwise the 5 would be read again as blink.
            k += 2;
        } else if ((p == 38 || p == 48) && k + 4 < parameters.size() && parameters[k + 1] == 2) {
            const int colour = pc_colour_of_rgb(parameters[k + 2], parameters[k + 3], parameters[k + 4]);
            (p == 38 ? pen_.foreground : pen_.background) = colour >= 0 ? colour_index + colour : -2;
            k += 4;
        } else {
            error("unknown SGR " + std::to_string(p));
        }
    }
}

// A glyph at the cursor; the wrap comes at once.
void BbsTerminal::put(int byte) {
    // With the wrap off the cursor stays in the last column and the next glyph replaces this one.
    // With it on, a glyph in the bottom right cell scrolls the screen.
    at(column_, row_) = Cell{byte, pen_};
    if (column_ + 1 < columns_) {
        ++column_;
    } else if (wrap_) {
        column_ = 0;
        line_feed();
    }
}

void BbsTerminal::line_feed() {
    if (row_ + 1 < rows_) {
        ++row_;
        return;
    }
    std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
    // The move leaves the old bottom row in place, so it has to be blanked afterwards.
    std::fill(cells_.end() - columns_, cells_.end(), Cell{});  // no background-colour erase
    ++scrolls_;
}

// Both are indexes into the cells row by row, and `to` itself is not erased.
void BbsTerminal::erase(int from, int to) {
    std::fill(cells_.begin() + from, cells_.begin() + to, Cell{});
}

ShownCell BbsTerminal::cell(int column, int row) const {
    const Cell& c = at(column, row);
    ShownCell shown;
    shown.glyph = c.glyph;
    const auto pc = [](int colour) {
        if (colour < 0) return colour;
        return colour >= colour_index ? colour - colour_index : swap_red_blue(colour);
    };
    shown.foreground = pc(c.pen.foreground);
    // Bold sets the bright bit after the conversion: red is stored as 1, becomes 4 and shows as
    // 12. The default foreground in bold counts as 15.
    if (c.pen.bold) shown.foreground = shown.foreground < 0 ? 15 : (shown.foreground | 8);
    shown.background = pc(c.pen.background);
    shown.blink = c.pen.blink;
    return shown;
}

}  // namespace varnook::testing
