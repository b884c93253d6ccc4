// A small terminal emulator that knows only the sequences a renderer may
// send, and records everything else as an error. It can play the terminals
// libvterm cannot: no background-colour erase, wrap at once (am without xenl).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/emulated_terminal.h"

namespace varnook::testing {

struct StrictTerminalKind {
    bool background_colour_erase = false;  // erases and scrolls fill with the pen's background
    bool deferred_wrap = true;             // xenl: wraps when the next glyph comes
};

class StrictTerminal : public EmulatedTerminal {
public:
    StrictTerminal(int columns, int rows, GlyphSet glyphs, StrictTerminalKind kind);

    void feed(std::string_view bytes) override;
    ShownCell cell(int column, int row) const override;
    int cursor_column() const override { return column_; }
    int cursor_row() const override { return row_; }
    int columns() const override { return columns_; }
    int rows() const override { return rows_; }

    // Everything it did not accept: unknown sequences, control bytes, bad UTF-8.
    const std::vector<std::string>& errors() const { return errors_; }
    int bells() const { return bells_; }
    // Glyphs written into the bottom-right cell.
    int bottom_right_writes() const { return bottom_right_writes_; }

private:
    struct Pen {
        int foreground = -1;
        int background = -1;
        bool bold = false;
        bool blink = false;
    };
    struct Cell {
        int glyph = ' ';
        Pen pen;
    };

    std::size_t control_sequence(std::string_view bytes, std::size_t start);
    void select_graphic_rendition(const std::vector<int>& parameters, bool empty);
    void put_glyph(int glyph);
    void line_feed();
    void erase(int from, int to);
    void error(std::string text);
    Cell& at(int column, int row) { return cells_[static_cast<std::size_t>(row) * columns_ + column]; }

    int columns_;
    int rows_;
    GlyphSet glyphs_;
    StrictTerminalKind kind_;
    std::vector<Cell> cells_;
    Pen pen_;
    int column_ = 0;
    int row_ = 0;
    bool wrap_pending_ = false;
    int bells_ = 0;
    int bottom_right_writes_ = 0;
    std::vector<std::string> errors_;
};

}  // namespace varnook::testing
