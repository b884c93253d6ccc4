// The animated PNG output: frames of one canvas size, each drawn in the PNG
// output's palette and geometry, each after the first only where it differs
// from the one before (a frame region with dispose "none" and blend
// "source"), played as often as asked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "convert/canvas/canvas.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"
#include "convert/picture/font.h"
#include "convert/picture/raster.h"

namespace varnook {

// True when some cell of `canvas` blinks (never with `ice`).
bool has_blinking_cells(const Canvas& canvas, bool ice);

class ApngWriter {
public:
    // Frames of `columns` x `rows` cells, appended to `out`, played `plays`
    // times (0: forever); `options.blink` is not used (each frame says its
    // phase).
    ApngWriter(const BitmapFont& font, const PictureOptions& options, int columns, int rows, std::string& out,
               int plays = 0);
    ~ApngWriter();
    ApngWriter(const ApngWriter&) = delete;
    ApngWriter& operator=(const ApngWriter&) = delete;

    // Adds a frame that shows `canvas` (of the writer's size) in `phase`
    // for `delay_ms` milliseconds (longer delays than a frame can hold are
    // written as more frames that change nothing).
    void add_frame(const Canvas& canvas, BlinkPhase phase, unsigned delay_ms);
    // Writes the end of the file; at least one frame must have been added.
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The canvas with its blinking cells shown and hidden in turn, a blink
// phase each, for as many cycles as a page blinks (or `look.loops`; 0:
// forever), ending shown; a canvas without blinking cells is written as the
// PNG output writes it.
void write_apng(const Canvas& canvas, const Look& look, OutputSink& sink);

// A replay: `run` gives the frames of a screen of `columns` x `rows` cells,
// each a frame of the animation, blinking cells shown; played once (or
// `look.loops` times), its last frame held.
void write_apng_replay(const Look& look, int columns, int rows, const FrameRun& run, OutputSink& sink);

}  // namespace varnook
