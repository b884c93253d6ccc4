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

// The pen's colours: an ANSI colour 0-7, or a PC colour 0-15 from 38;5 and
// 38;2 (+16).
class BbsTerminal : public CellGridTerminal {
public:
    BbsTerminal(int columns, int rows);

    void feed(std::string_view bytes) override;
    ShownCell cell(int column, int row) const override;

    // Times the screen scrolled.
    int scrolls() const { return scrolls_; }

private:
    std::size_t sequence(std::string_view bytes, std::size_t start);
    void graphic_rendition(const std::vector<int>& parameters);
    void put(int byte);
    void line_feed();
    void erase(int from, int to);

    bool wrap_ = true;
    int scrolls_ = 0;
};

}  // namespace varnook::testing
