// The PNG output: the canvas drawn in a bitmap font as a 16-colour palette
// image (4 bits a pixel, the PC palette), blinking cells in their shown
// phase, drawn and compressed one cell row at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/canvas.h"
#include "convert/font.h"
#include "convert/picture.h"

namespace varnook {

// Appends the whole file to `out`. The same canvas, font and options give
// the same bytes.
void write_png(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, std::string& out);

// The PLTE chunk's data: the sixteen PC colours.
std::string png_pc_palette();

// Draws one cell row as PNG rows of 4-bit pixels, each with filter byte 0,
// into `rows` (font.height rows of png_row_bytes bytes); `scratch` holds
// one byte a pixel between the two steps.
std::size_t png_row_bytes(const Canvas& canvas, const BitmapFont& font);
void draw_png_cell_row(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, int row,
                       std::vector<std::uint8_t>& scratch, std::vector<std::uint8_t>& rows);

}  // namespace varnook
