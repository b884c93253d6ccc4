// The UTF-8 output: each row's glyphs with SGR colours (blink as SGR 5), for
// terminals, then a reset and a line feed.
#pragma once

#include "convert/canvas/canvas.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"

namespace varnook {

// Colours as the look's depth says; colour-0 backgrounds as the terminal's
// own (SGR 49) with its default_background.
void write_utf8(const Canvas& canvas, const Look& look, OutputSink& sink);

// The colour of the 256 that is nearest to a PC colour (16-255, which every
// such terminal defines alike).
int nearest_of_256(int pc_colour);

}  // namespace varnook
