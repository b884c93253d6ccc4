// The SVG output: the canvas's backgrounds as paths, its glyphs drawn pixel
// for pixel from a bitmap font, each glyph one path defined once and placed
// at its cells by markers, under a transparent text layer that holds every
// row's glyphs, blanks and all, as text for search and copy. It is passed on
// to the sink as it is made, a band of rows at a time.
// Blinking glyphs blink by a CSS animation that stops after a few cycles
// and does not run under prefers-reduced-motion. No script, no outside reference.
// The cells are cell_width() pixels wide (the ninth column as the VGA draws
// it); the aspect and the scale are the root's size over a viewBox of
// unstretched pixels. With `transparent`, colour-0 backgrounds are left
// unpainted.
#pragma once

#include "convert/canvas/canvas.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"

namespace varnook {

// The whole file, drawn in the look's font; the look's title (any bytes)
// becomes its <title>.
void write_svg(const Canvas& canvas, const Look& look, OutputSink& sink);

}  // namespace varnook
