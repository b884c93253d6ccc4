// What the picture outputs (PNG, SVG) share: their options and the raster
// of a canvas's cells in a bitmap font.
#pragma once

#include <cstdint>

#include "convert/canvas.h"
#include "convert/font.h"

namespace varnook {

struct PictureOptions {
    bool ice = false;  // attribute bit 7 as a bright background, not blink
};

// The size of a canvas's picture in pixels. A canvas with no cells is
// drawn as one blank cell (light grey on black), since an image needs at
// least one pixel.
struct PictureSize {
    int width = 0;
    int height = 0;
};
PictureSize picture_size(const Canvas& canvas, const BitmapFont& font);

// Draws cell row `row` of `canvas` as font.height pixel rows of PC colour
// numbers, one byte a pixel, each picture_size().width pixels wide and
// `stride` bytes apart, into `pixels`. Blinking cells are drawn in their
// shown phase.
void draw_cell_row(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, int row,
                   std::uint8_t* pixels, std::size_t stride);

}  // namespace varnook
