// A lower bound on the bytes any renderer must send to make a terminal show
// each step of a run, for setting the renderer's output beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "console/glyphs.h"
#include "console/screen_grid.h"
#include "terminal/description.h"

namespace varnook::bench {

// Called with every step the display is shown, before the renderer forgets
// the grid's changes, it adds up what the step cannot be shown with less of:
//  - each cell that must look different: its glyph's UTF-8 bytes (a run of
//    blanks up to the end of a row may be erased with `el` instead, where that
//    is shorter and gives the blank's look);
//  - each change of the pen a drawn cell needs: the shortest ECMA-48 SGR that
//    makes it (only what that cell shows counts: a blank needs only its
//    background);
//  - each clear and each scroll of the grid: the terminal's `clear` or `ind`,
//    and on a terminal with background-colour erase the SGR for the fill;
//  - each cursor jump, to the next cell to draw and at the end to the grid's
//    cursor: the shortest one move that gets there (CR, BS, LF, CR LF,
//    cursor up, down, left, right, column or absolute address, or reprinting
//    the cells in between, counted as one byte each); after a glyph in the
//    last column the terminal's cursor waits to wrap, a state terminals do
//    not agree on, so only an absolute move counts from there;
//  - each bell: `bel`.
// The first step finds the terminal's contents and pen unknown: it counts a
// clear (in the fill's background where the terminal has bce, in the default
// colours elsewhere).
class LeastOutput {
public:
    LeastOutput(const TerminalDescription& description, GlyphSet glyphs, int columns, int rows);

    void step(const ScreenGrid& grid, std::span<const std::uint8_t> written);

    std::size_t bytes() const { return glyphs + pen + moves + clears + bells; }

    std::size_t glyphs = 0;
    std::size_t pen = 0;
    std::size_t moves = 0;
    std::size_t clears = 0;  // clears, scrolls and erases
    std::size_t bells = 0;

private:
    static constexpr int unknown = -2;
    static constexpr int defaults = -1;

    // What a cell shows: a blank shows only its background.
    struct Look {
        std::uint8_t glyph = 0;   // the glyph's representative; 0 for unknown
        int foreground = unknown; // PC colour, or defaults (never looked at for a blank)
        int background = unknown;
        bool blink = false;

        bool blank() const { return glyph == ' '; }
        friend bool operator==(const Look&, const Look&) = default;
    };
    struct Pen {
        int foreground = unknown, background = unknown, blink = unknown, bold = unknown;
    };

    Look look_of(ScreenCell cell) const;
    bool looks_alike(const Look& shown, const Look& wanted) const;
    std::size_t pen_change(Pen& pen, const Look& wanted, bool apply) const;
    std::size_t background_change(int background);
    std::size_t jump_cost(int column, int row) const;
    std::size_t same_row_cost(int from, int to) const;
    void jump(int column, int row);
    void fill(Look look);
    void scroll(int count, Look look);
    Look& shown(int column, int row) { return image_[static_cast<std::size_t>(row) * columns_ + column]; }

    GlyphSet glyph_set_;
    int columns_;
    int rows_;
    bool bce_;
    bool sixteen_;            // bright foregrounds as 90-97; else bold + 30-37
    bool has_blink_;
    bool has_colours_;
    std::size_t clear_cost_, scroll_cost_, erase_line_cost_, bell_cost_;
    std::vector<Look> image_;  // what the terminal shows
    Pen pen_;
    bool cursor_known_ = false;
    int column_ = 0, row_ = 0;
    bool first_ = true;
};

}  // namespace varnook::bench
