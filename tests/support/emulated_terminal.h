// A terminal emulator that a renderer's output is fed to, read back as cells
// so a test can compare what it shows with the grid.
#pragma once

#include <string_view>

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
