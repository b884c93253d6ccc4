// A BBS caller's terminal as the door notes describe it: one byte a cell in
// code page 437, a wrap as soon as a glyph is written into the last column
// (unless ESC[?7l turned the wrap off), no background-colour erase, and the
// C0 bytes such terminals act on. NUL, HT, VT, FF, SO, SI, SUB, DEL and 255
// (telnet's IAC) are never sent by a renderer of ours and are recorded as
// errors, as is any sequence it does not know; BEL, BS, CR and LF act.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/emulated_terminal.h"

namespace varnook::testing {

class BbsTerminal : public EmulatedTerminal {
public:
    BbsTerminal(int columns, int rows);

    void feed(std::string_view bytes) override;
    ShownCell cell(int column, int row) const override;
    int cursor_column() const override { return column_; }
    int cursor_row() const override { return row_; }
    int columns() const override { return columns_; }
    int rows() const override { return rows_; }

    const std::vector<std::string>& errors() const { return errors_; }
    int bells() const { return bells_; }
    // Times the screen scrolled.
    int scrolls() const { return scrolls_; }

private:
    struct Pen {
        int foreground = -1;  // ANSI colour 0-7, or a PC colour 0-15 from 38;5 and 38;2 (+16); -1 default
        int background = -1;
        bool bold = false;
        bool blink = false;
    };
    struct Cell {
        int byte = ' ';
        Pen pen;
    };

    std::size_t sequence(std::string_view bytes, std::size_t start);
    void graphic_rendition(const std::vector<int>& parameters);
    void put(int byte);
    void line_feed();
    void erase(int from, int to);
    void error(std::string text);
    Cell& at(int column, int row) { return cells_[static_cast<std::size_t>(row) * columns_ + column]; }

    int columns_;
    int rows_;
    std::vector<Cell> cells_;
    Pen pen_;
    int column_ = 0;
    int row_ = 0;
    bool wrap_ = true;
    int bells_ = 0;
    int scrolls_ = 0;
    std::vector<std::string> errors_;
};

}  // namespace varnook::testing
