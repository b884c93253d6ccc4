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

// The pen's colours are PC colours 0-15 (-2: none of them). Besides unknown
// sequences its errors are control bytes and bad UTF-8.
class StrictTerminal : public CellGridTerminal {
public:
    StrictTerminal(int columns, int rows, GlyphSet glyphs, StrictTerminalKind kind);

    void feed(std::string_view bytes) override;
    ShownCell cell(int column, int row) const override;

    // Glyphs written into the bottom-right cell.
    int bottom_right_writes() const { return bottom_right_writes_; }

private:
    std::size_t control_sequence(std::string_view bytes, std::size_t start);
    void select_graphic_rendition(const std::vector<int>& parameters, bool empty);
    void put_glyph(int glyph);
    void line_feed();
    void erase(int from, int to);

    GlyphSet glyphs_;
    StrictTerminalKind kind_;
    bool wrap_pending_ = false;
    int bottom_right_writes_ = 0;
};

}  // namespace varnook::testing
