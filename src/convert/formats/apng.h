// The animated PNG output: frames of one canvas size, each drawn in the PNG
// output's palette and geometry, each after the first only where it differs
// from the one before (a frame region with dispose "none" and blend
// "source"), played as often as asked. The frame count comes first in the
// file, so it is known before the first frame: a run that makes the frames
// is run once to count them (with a writer that writes nothing) and once to
// write them, each frame passed on as soon as it is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "convert/canvas/canvas.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"
#include "convert/picture/font.h"
#include "convert/picture/png_chunks.h"
#include "convert/picture/raster.h"

namespace varnook {

// True when some cell of `canvas` blinks (never with `ice`).
bool has_blinking_cells(const Canvas& canvas, bool ice);

class ApngWriter {
public:
    // Frames of `columns` x `rows` cells, `frames` of them as the file will
    // hold them (what a counting writer's frames() gave for the same
    // frames), appended to `sink`'s bytes, played `plays` times (0:
    // forever); with no sink, a writer that writes nothing and counts.
    // `options.blink` is not used (each frame says its phase). The frames
    // are compressed at `level` (PngDeflater's).
    ApngWriter(const BitmapFont& font, const PictureOptions& options, int columns, int rows, std::uint32_t frames,
               OutputSink* sink, int plays = 0, int level = PngDeflater::picture_level);
    ~ApngWriter();
    ApngWriter(const ApngWriter&) = delete;
    ApngWriter& operator=(const ApngWriter&) = delete;

    // Adds a frame that shows `canvas` (of the writer's size) in `phase`
    // for `delay_ms` milliseconds. A frame that looks as the one before is
    // merged into it (its delay added), so a frame is written when the
    // next different one comes; longer delays than a frame can hold are
    // written as more frames that change nothing.
    void add_frame(const Canvas& canvas, BlinkPhase phase, unsigned delay_ms);
    // Adds a frame, blinking cells shown, with its whole delay, that
    // differs from the one before only in `changed` (not empty, every cell
    // for the first frame, the frame before also with blinking cells
    // shown): written at once, the canvas compared with nothing.
    void add_changed_frame(const Canvas& canvas, const CellRect& changed, unsigned delay_ms);
    // Writes the end of the file; at least one frame must have been added,
    // and the frames written must be the count given.
    void finish();
    // The frames the file holds so far.
    std::uint32_t frames() const;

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
