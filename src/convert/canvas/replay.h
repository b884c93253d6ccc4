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

// The most frames a replay has when the command line does not say.
inline constexpr long default_max_frames = 100000;
// The most model time a replay covers: a day (16 MiB at the viewer's pace
// of 2 ms a byte is some 9.3 hours).
inline constexpr std::uint64_t longest_replay_ms = 24ull * 3600 * 1000;

struct ReplayOptions {
    int columns = default_columns;
    int rows = default_rows;
    unsigned frame_ms = default_frame_ms;  // model time between two frames (0 is taken as 1)
    unsigned hold_ms = 3000;  // how long the last frame is held
    long max_frames = default_max_frames;  // a run with more frames is cut short
    std::uint64_t max_model_ms = longest_replay_ms;  // and one whose model time passes this
};

// Why a replay was cut short.
enum class ReplayCut { none, frames, model_time };

struct ReplaySummary {
    std::uint64_t model_ms = 0;  // the run's model time: every pause the viewer made
    long frames = 0;             // frames passed to the sink
    ReplayCut cut = ReplayCut::none;
};

// Runs the viewer over `source` (read as standard input) on a model screen
// of the options' size, with pauses that take no time but count model time.
// The screen at every multiple of frame_ms is a frame; a frame that shows
// the same cells as the one before it is merged into it (its delay added);
// the screen the run leaves is the last frame, held hold_ms. A run that
// would pass more than max_frames frames, or pass max_model_ms, is ended
// there: the summary says which, and the frames passed until then are all
// the sink gets.
ReplaySummary replay(ByteSource& source, const ReplayOptions& options, FrameSink& sink);

}  // namespace varnook
