/*
 * Judges whether an emulated terminal shows a given screen grid. For each terminal cell
 * shows_grid() works out what should be there, evens out differences nobody could see, and
 * compares; the cursor comes last, and all differences end up in one assertion result. The palette
 * lookup serves emulators that receive colours as red, green and blue.
 */
#include "support/emulated_terminal.h"

#include <algorithm>
#include <sstream>

namespace varnook::testing {

// Looks the colour up in the PC palette.
int pc_colour_of_rgb(int red, int green, int blue) {
    // The position in the table is the PC colour number, so AA 55 00 gives 6. There is no nearest
    // match: one step off in any part gives -2.
    static constexpr int palette[16][3] = {
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
        {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
        {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
        {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
    };
    for (int colour = 0; colour < 16; ++colour)
        if (palette[colour][0] == red && palette[colour][1] == green && palette[colour][2] == blue) return colour;
    return -2;
}

namespace {

// A readable form of a cell for failure messages.
std::string describe(const ShownCell& cell) {
    std::ostringstream text;
    text << "glyph " << cell.glyph << " fg " << cell.foreground << " bg " << cell.background
         << (cell.blink ? " blink" : "");
    return text.str();
}

}  // namespace

// Compares cell by cell and reports the first few differences.
::testing::AssertionResult shows_grid(const EmulatedTerminal& terminal, const ScreenGrid& grid, GlyphSet glyphs,
                                      bool colours, bool skip_bottom_right) {
    std::ostringstream failures;
    int count = 0;
    for (int row = 0; row < terminal.rows(); ++row) {
        for (int column = 0; column < terminal.columns(); ++column) {
            if (skip_bottom_right && row == terminal.rows() - 1 && column == terminal.columns() - 1) continue;
            // Left as it is for cells outside the grid, this means a blank in the default colours.
            ShownCell expected;
            if (row < grid.rows() && column < grid.columns()) {
                const ScreenCell& cell = grid.cell(column, row);
                // Bytes that look alike share one representative, so the comparison is by
                // appearance and not by byte value.
                expected.glyph = glyph_representative(cell.character, glyphs);
                expected.background = cell.attribute.background();
                if (expected.glyph != ' ') {
                    expected.foreground = cell.attribute.foreground();
                    expected.blink = cell.attribute.blink();
                }
            }
            ShownCell shown = terminal.cell(column, row);
            // A blank shows neither its foreground nor its blinking, so a renderer is free to
            // leave any pen set there.
            if (expected.glyph == ' ') shown.foreground = expected.foreground, shown.blink = expected.blink;
            if (!colours) shown.foreground = expected.foreground, shown.background = expected.background;
            if (shown.glyph != expected.glyph || shown.foreground != expected.foreground ||
                shown.background != expected.background || shown.blink != expected.blink) {
                // Every difference is counted, but only the first five cells are described.
                if (++count <= 5)
                    failures << "\n  cell " << column << "," << row << ": shows " << describe(shown) << ", expected "
                             << describe(expected);
            }
        }
    }
    // A terminal smaller than the grid holds the cursor at its edge: grid column 60 on 40 columns
    // is expected at 39.
    const int column = std::min<int>(grid.cursor.column, terminal.columns() - 1);
    const int row = std::min<int>(grid.cursor.row, terminal.rows() - 1);
    if (terminal.cursor_column() != column || terminal.cursor_row() != row) {
        ++count;
        failures << "\n  cursor at " << terminal.cursor_column() << "," << terminal.cursor_row() << ", expected "
                 << column << "," << row;
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " differences:" << failures.str();
}

}  // namespace varnook::testing
