// A replay: the viewer's run as it shows on a model screen over time,
// title line included, cut into frames of model time.
#pragma once

#include <cstdint>

#include "console/display.h"
#include "convert/canvas/canvas.h"
#include "process/input_stream.h"

namespace varnook {

// The model time between two frames when the command line does not say.
inline constexpr unsigned default_frame_ms = 40;

struct ReplayOptions {
    int columns = default_columns;
    int rows = default_rows;
    unsigned frame_ms = default_frame_ms;  // model time between two frames (0 is taken as 1)
    unsigned hold_ms = 3000;  // how long the last frame is held
};

struct ReplaySummary {
    std::uint64_t model_ms = 0;  // the run's model time: every pause the viewer made
    long frames = 0;             // frames passed to the sink
};

// Runs the viewer over `source` (read as standard input) on a model screen
// of the options' size, with pauses that take no time but count model time.
// The screen at every multiple of frame_ms is a frame; a frame that shows
// the same cells as the one before it is merged into it (its delay added);
// the screen the run leaves is the last frame, held hold_ms.
ReplaySummary replay(ByteSource& source, const ReplayOptions& options, FrameSink& sink);

}  // namespace varnook
