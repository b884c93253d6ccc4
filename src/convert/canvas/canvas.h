// What a model run gives the converter's writers: a rectangle of model
// cells, row by row, how a cell's attribute reads as colours and blinks, and
// the frames of a replay. Plain data: no writer needs the viewer for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "console/cell.h"
#include "console/console.h"
#include "console/glyphs.h"

namespace varnook {

struct Canvas {
    int columns = 0;
    int rows = 0;
    std::vector<ScreenCell> cells;  // rows x columns, row by row

    const ScreenCell& cell(int column, int row) const {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)];
    }
    bool empty() const { return columns < 1 || rows < 1; }

    // The cells as a picture draws them: a canvas without cells is one blank
    // in the start-up colours, since an image needs at least one pixel.
    int drawn_columns() const { return empty() ? 1 : columns; }
    int drawn_rows() const { return empty() ? 1 : rows; }
    ScreenCell drawn_cell(int column, int row) const {
        return empty() ? ScreenCell{' ', start_up_attribute} : cell(column, row);
    }
};

// A cell that shows nothing a terminal does not show anyway: a blank glyph
// in the start-up colours. A page leaves out rows of them at its end, and a
// text format the cells of them at a row's end.
constexpr bool blank_in_start_up_colours(const ScreenCell& cell) {
    return glyph_is_blank(cell.character) && cell.attribute == start_up_attribute;
}

// What a canvas shows of a run: the screen it leaves, its last page (every
// row that scrolled off since the last clear, and the screen), or every page.
enum class CanvasKind { screen, page, all };

// A cell's colours, as PC colour numbers 0-15.
struct CellColours {
    int foreground = 7;
    int background = 0;
    bool blink = false;
};

// Bit 7 of the attribute is blink; with `ice` it makes the background
// bright instead (backgrounds 8-15) and nothing blinks.
constexpr CellColours colours_of(CellAttribute attribute, bool ice) {
    const int value = attribute.value;
    const bool high = (value & 0x80) != 0;
    return CellColours{value & 0x0F, ((value >> 4) & 7) | (ice && high ? 8 : 0), high && !ice};
}

// One phase of the PC's blink (shown, then hidden): 460 ms.
inline constexpr unsigned blink_phase_ms = 460;
// How many blink cycles (two phases each) a page or an SVG shows before it
// stands still: 5, 4.6 s, so that nothing moves for long.
inline constexpr int web_blink_cycles = 5;

// A rectangle of cells.
struct CellRect {
    int column = 0;
    int row = 0;
    int columns = 0;
    int rows = 0;
    bool empty() const { return columns < 1 || rows < 1; }
};

// Takes the frames of a replay, each as it should be shown, for how long
// (the whole delay: a frame is passed on once it is known), and the cells
// in which it differs from the frame before (every cell for the first).
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void frame(const Canvas& screen, unsigned delay_ms, const CellRect& changed) = 0;
};

// A run that gives its frames to the sink it is handed; it may be run more
// than once and gives the same frames each time. False when the run was
// refused (a bound it would pass): then nothing is to be written.
using FrameRun = std::function<bool(FrameSink& frames)>;

// What a run of the viewer does with a file on its screen, beyond its
// cells: for the report and the checks. Offsets and counts are of the bytes
// the viewer reads (with unix lines, of the bytes it is given).
struct RunFacts {
    std::uint64_t bytes_read = 0;    // up to the byte 26, or the end, that ends the copy
    std::uint64_t run_ms = 0;        // the viewer's own pauses: the title's and every byte's
    long pages = 1;                  // 1 + the clears after the start
    long rows_needed = 0;            // of the page canvas
    long scrolls = 0;                // rows that scrolled off the screen
    int max_row = 0;                 // the lowest row the cursor stood on
    int first_page_max_row = 0;      // the same, before the first clear
    bool bottom_right = false;       // a byte was shown in the screen's bottom-right cell
    long wraps = 0;                  // shown bytes that took the cursor from the right edge to the next row
    long lone_line_feeds = 0;        // line feeds not after a carriage return
    long stray_codes = 0;            // @-sequences that are no code, shown as they stand
    std::int64_t first_stray = -1;   // the offset of the first one's '@', -1 for none
    long bit7_cells = 0;             // cells with attribute bit 7 (blink, or iCE's bright background)
    std::uint64_t attributes[4] = {};  // the attribute bytes of the cells shown, as 256 bits
    long raw_controls = 0;           // shown bytes a terminal would act on if sent raw
    std::uint64_t raw_control_set = 0; // which: bit N for byte N (0-31), bit 32 for DEL
};

}  // namespace varnook
