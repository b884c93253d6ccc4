// Reads a renderer's output and accepts only the renderer's own sequences,
// as the terminal description spells them: cursor positions inside the
// terminal, colour SGRs the terminal takes, its clear, reset, line feed,
// carriage return, cursor-left, insert-character and bell strings, and the UTF-8 (or ASCII)
// glyphs of screen bytes. Anything else, above all a control byte that came
// from the grid, is reported.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/glyphs.h"
#include "terminal/description.h"

namespace varnook::fuzz {

class OutputValidator {
public:
    OutputValidator(const TerminalDescription& description, GlyphSet glyphs, int columns, int rows);

    // The terminal is now columns x rows.
    void resize(int columns, int rows);
    // As new, for a terminal of columns x rows: no bells counted.
    void start_over(int columns, int rows) {
        resize(columns, rows);
        bells_ = 0;
    }

    // Empty when every byte of `out` belongs to an accepted sequence; else what
    // was found where. Counts the bells.
    std::string check(std::string_view out);

    int bells() const { return bells_; }

private:
    std::size_t literal_at(std::string_view out, std::size_t at) const;
    std::string control_sequence_at(std::string_view out, std::size_t at, std::size_t& length) const;
    std::string sgr_parameters(const std::vector<int>& parameters) const;
    std::size_t glyph_at(std::string_view out, std::size_t at) const;

    TerminalDescription description_;
    GlyphSet glyphs_;
    int columns_;
    int rows_;
    std::array<std::vector<std::string>, 256> literals_;  // by first byte, longest first
    int bells_ = 0;
};

}  // namespace varnook::fuzz
