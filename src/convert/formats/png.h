// The PNG output: the canvas drawn in a bitmap font as a palette image of
// the PC colours, in the options' geometry and blink phase, drawn and
// compressed one cell row at a time. An opaque picture is a 16-colour image
// of 4 bits a pixel; a transparent one has a seventeenth, transparent
// colour and 8 bits a pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/canvas/canvas.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"
#include "convert/picture/font.h"
#include "convert/picture/png_chunks.h"
#include "convert/picture/raster.h"

namespace varnook {

// The whole file, drawn in the look's font, its blinking cells shown. The
// same canvas and look give the same bytes.
void write_png(const Canvas& canvas, const Look& look, OutputSink& sink);

// The same in the options' geometry and blink phase, appended to `out`.
void append_png(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, std::string& out);

// The PLTE chunk's data: the sixteen PC colours.
std::string png_pc_palette();

// Bits a pixel of the options' image: 4, or 8 when transparent.
int png_bit_depth(const PictureOptions& options);

// Appends the IHDR, PLTE and (when transparent) tRNS chunks of a picture
// of `size`.
void append_png_head(std::string& out, PictureSize size, const PictureOptions& options);

// Compresses the whole picture into `data`.
void add_png_picture(PngImageData& data, const Canvas& canvas, const BitmapFont& font, const PictureOptions& options);

// Compresses rect.height rows of `rows` (each rect.width pixels) into
// `data`, at `bit_depth` bits a pixel: each with filter byte 0, but a row
// that repeats the one above, with the filter "up".
void add_png_rows(PngImageData& data, PictureRows& rows, PixelRect rect, int bit_depth);

// Whether pictures in `options` are drawn a cell row at a time (below):
// unstretched, unscaled, opaque.
bool draws_cell_rows(const BitmapFont& font, const PictureOptions& options);

// Draws one cell row of such a picture as PNG rows of 4-bit pixels, each
// with filter byte 0, into `rows` (font.height rows of png_row_bytes
// bytes): the cells from `first_column` on, `columns` of them (-1: all);
// `scratch` holds one byte a pixel between the two steps where a cell does
// not fill whole bytes.
std::size_t png_row_bytes(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options,
                          int columns = -1);
void draw_png_cell_row(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, int row,
                       std::vector<std::uint8_t>& scratch, std::vector<std::uint8_t>& rows, int first_column = 0,
                       int columns = -1);

// Compresses `rows` cell rows from `first_row`, `columns` cells from
// `first_column`, of such a picture into `data`.
void add_png_cell_rows(PngImageData& data, const Canvas& canvas, const BitmapFont& font, const PictureOptions& options,
                       int first_row, int rows, int first_column, int columns);

}  // namespace varnook
