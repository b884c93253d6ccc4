// The SVG output: the canvas's backgrounds as paths, its glyphs drawn pixel
// for pixel from a bitmap font as paths (one a colour a cell row), under a
// transparent text layer that holds the glyphs as text for search and copy.
// Blinking glyphs blink by a CSS animation that ends after 4.6 s and does
// not run under prefers-reduced-motion. No script, no outside reference.
// The cells are cell_width() pixels wide (the ninth column as the VGA draws
// it); the aspect and the scale are the root's size over a viewBox of
// unstretched pixels. With `transparent`, colour-0 backgrounds are left
// unpainted. The blink phase of the options is the rasters' alone.
#pragma once

#include <string>
#include <string_view>

#include "convert/canvas.h"
#include "convert/font.h"
#include "convert/picture.h"

namespace varnook {

// Appends the whole file to `out`; `title` (any bytes) becomes its <title>.
void write_svg(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, std::string_view title,
               std::string& out);

}  // namespace varnook
