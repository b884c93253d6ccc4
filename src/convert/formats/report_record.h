// What the report says of one input: its bytes, its SAUCE record and the
// facts of its model run, as the job gathers them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/canvas/canvas.h"
#include "convert/formats/sauce.h"

namespace varnook {

// The line speed the report times a file at when the command line does not say.
inline constexpr unsigned default_bps = 2400;
// Bits a byte takes on the line: 8 data bits, a start bit and a stop bit.
inline constexpr unsigned line_bits_per_byte = 10;

struct ReportRecord {
    bool made = false;              // false for an input that was not read
    int columns = 0;                // the screen of the run
    int rows = 0;
    std::uint64_t bytes = 0;        // the file's size
    std::uint64_t data_bytes = 0;   // before the SAUCE record, when there is one
    std::optional<SauceRecord> sauce;
    RunFacts facts;
    bool ice = false;               // bit 7 makes bright backgrounds: nothing blinks
    std::vector<unsigned> bps;      // the line speeds to time it at
    std::string unlike;             // the looks-like check's finding, or empty

    std::uint64_t bytes_after_end() const { return bytes - std::min(bytes, facts.bytes_read); }
    long blinking_cells() const { return ice ? 0 : facts.bit7_cells; }
    // The fits of the file alone from the top-left cell: on the run's screen,
    // on one row fewer, and under the viewer's title line (the first page
    // starts on the second row; a clear takes the whole screen).
    bool fits_screen() const { return facts.scrolls == 0; }
    bool fits_one_row_fewer() const { return facts.scrolls == 0 && facts.max_row < rows - 1; }
    bool fits_under_title() const { return facts.scrolls == 0 && facts.first_page_max_row < rows - 1; }
    // The bytes the viewer reads sent at `bps`, 10 bits each, in ms (rounded up).
    std::uint64_t line_ms(unsigned bps_value) const {
        const std::uint64_t bits = facts.bytes_read * line_bits_per_byte * 1000;
        return (bits + bps_value - 1) / bps_value;
    }
};

}  // namespace varnook
