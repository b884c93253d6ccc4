// The HTML output: a self-contained page (or the art alone) with one span
// per run of equal colours, every byte a glyph, the markup characters
// escaped; blinking runs blink by a CSS animation that stops and that
// reduced motion turns off. The art is one image to assistive technology,
// named by the look's alt text, with its text as plain rows below it; a
// narrow screen shows it whole, scaled. A page of several (--split-pages)
// links the input's other pages above the art. No script, nothing from
// outside but the look's web font.
#pragma once

#include "convert/canvas/canvas.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"

namespace varnook {

void write_html(const Canvas& canvas, const Look& look, OutputSink& sink);

// The style sheet a page of the art alone (`look.fragment`) needs.
void write_html_style(const Look& look, OutputSink& sink);

}  // namespace varnook
