// Where the model screen is shown: the seam between the console and a real
// terminal or an in-memory display.
#pragma once

#include <cstdint>
#include <span>

#include "console/screen_grid.h"

namespace varnook {

// The size taken where a display reports none: 80 columns, 25 rows.
inline constexpr int default_columns = 80;
inline constexpr int default_rows = 25;

class Display {
public:
    virtual ~Display() = default;

    // The size the display reports; 0 when it reports none.
    virtual int columns() const = 0;
    virtual int rows() const = 0;

    // Brings what the display shows up to date with `grid`, which it only
    // reads: the console forgets the grid's changes once the show returns.
    // Called at the end of every console write and after a clear; `written`
    // holds the bytes of that write as they were applied (empty after a
    // clear). A display that shows by difference uses only the grid, and
    // `written` for the bell (byte 7); one without cursor addressing shows
    // `written` in order.
    virtual void show(const ScreenGrid& grid, std::span<const std::uint8_t> written) = 0;

    // False for a display that would show the same after two writes shown
    // as one write of their bytes: one that looks only at the grid and at the
    // written bytes in order, never at when or how often it is shown.
    virtual bool follows_each_write() const { return true; }

    // True for a display that follows the written bytes themselves, not only
    // the grid: where writes join, a clear is then still shown on its own
    // (the writes before it first, then the clear with `written` empty), as
    // where they do not. A display that reads only the grid sees a clear
    // shown with the writes around it.
    virtual bool follows_written_bytes() const { return false; }

    // Shows the grid again if the display lost it (a stop and continue, a
    // resize); does nothing otherwise.
    virtual void refresh(const ScreenGrid&) {}

    // Throws away the keys typed so far and not yet read.
    virtual void discard_typed_keys() {}

    // Gives the display back as it was found (its modes, its pen); the cells
    // stay as they are. Called once, at the exit.
    virtual void release() {}
};

}  // namespace varnook
