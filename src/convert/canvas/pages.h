// The viewer run on a model screen, without pacing or title line, and the
// canvases drawn from it: the screen it leaves, the last page (every row that
// scrolled off since the last clear, and the screen), or every page.
#pragma once

#include <cstdint>
#include <vector>

#include "console/display.h"
#include "convert/canvas/canvas.h"
#include "process/input_stream.h"

namespace varnook {

// The rows the canvases of an input keep when the command line does not say.
inline constexpr long default_max_rows = 10000;

struct CanvasOptions {
    int columns = default_columns;
    int rows = default_rows;
    CanvasKind kind = CanvasKind::page;
    bool split_pages = false;  // with `all`: one canvas a page
    long max_rows = default_max_rows;  // rows kept in all the canvases together
    long expected_rows = 0;    // a guess of the rows, for room made at once
    RunFacts* facts = nullptr; // with a page canvas: filled in from the same run
};

struct CanvasResult {
    std::vector<Canvas> canvases;  // one, or one a page with `split_pages`
    long rows_needed = 0;          // the rows the canvases would have had without the cap
    std::uint64_t run_ms = 0;      // the viewer's run at its pace: the title's pause and every byte's
    bool capped() const;
    long rows_kept() const;
};

// Runs the viewer over `source` (read as standard input) and draws the
// canvases the options ask for.
CanvasResult draw_canvases(ByteSource& source, const CanvasOptions& options);

}  // namespace varnook
