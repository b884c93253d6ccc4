// A terminal emulator that a renderer's output is fed to, read back as cells
// so a test can compare what it shows with the grid.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "console/glyphs.h"
#include "console/screen_grid.h"

namespace varnook::testing {

// What one cell of an emulated terminal shows.
struct ShownCell {
    int glyph = ' ';      // representative screen byte of the glyph; -1 when it is no screen byte's glyph
    int foreground = -1;  // PC colour 0-15 with bold shown as bright; -1 default; -2 not a PC colour
    int background = -1;  // PC colour 0-7; -1 default; -2 not a PC colour
    bool blink = false;
};

class EmulatedTerminal {
public:
    virtual ~EmulatedTerminal() = default;
    // Interprets bytes as the terminal would.
    virtual void feed(std::string_view bytes) = 0;
    virtual ShownCell cell(int column, int row) const = 0;
    virtual int cursor_column() const = 0;
    virtual int cursor_row() const = 0;
    virtual int columns() const = 0;
    virtual int rows() const = 0;
};

// What the terminals emulated here share: a grid of cells, each written in
// the pen of its time, a cursor, the bells rung and what it did not accept.
class CellGridTerminal : public EmulatedTerminal {
public:
    int cursor_column() const override { return column_; }
    int cursor_row() const override { return row_; }
    int columns() const override { return columns_; }
    int rows() const override { return rows_; }

    // Everything it did not accept (the first 20): unknown sequences, bytes it must not be sent.
    const std::vector<std::string>& errors() const { return errors_; }
    int bells() const { return bells_; }

protected:
    // A blank grid in the default colours, the cursor top-left.
    CellGridTerminal(int columns, int rows)
        : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns) * rows) {}

    // Colours as the terminal keeps them (each says how); -1 the default.
    struct Pen {
        int foreground = -1;
        int background = -1;
        bool bold = false;
        bool blink = false;
    };
    struct Cell {
        int glyph = ' ';  // the screen byte shown
        Pen pen;
    };

    Cell& at(int column, int row) { return cells_[static_cast<std::size_t>(row) * columns_ + column]; }
    const Cell& at(int column, int row) const { return cells_[static_cast<std::size_t>(row) * columns_ + column]; }
    void error(std::string text) {
        if (errors_.size() < 20) errors_.push_back(std::move(text));
    }

    int columns_;
    int rows_;
    std::vector<Cell> cells_;
    Pen pen_;
    int column_ = 0;
    int row_ = 0;
    int bells_ = 0;
    std::vector<std::string> errors_;
};

// PC colour order and ANSI order map onto each other by swapping bits 0 and 2.
constexpr int swap_red_blue(int colour) { return (colour & 0x0A) | ((colour & 1) << 2) | ((colour & 4) >> 2); }

// The PC colour whose palette entry is exactly this, or -2.
int pc_colour_of_rgb(int red, int green, int blue);

// Succeeds when `terminal` shows the grid at its top-left (as much as fits), default
// blanks around it, and the cursor at the grid's cursor (clamped). `colours` says
// whether colours are compared at all; blanks compare only their background. A
// terminal that scrolls when its bottom-right cell is written can be spared that cell.
::testing::AssertionResult shows_grid(const EmulatedTerminal& terminal, const ScreenGrid& grid, GlyphSet glyphs,
                                      bool colours = true, bool skip_bottom_right = false);

}  // namespace varnook::testing
