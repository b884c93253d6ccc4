// Thumbnails: the top-left square of a canvas's picture, scaled down by a
// box filter, as a true-colour PNG.
#pragma once

#include <string>

#include "convert/canvas/canvas.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"
#include "convert/picture/font.h"
#include "convert/picture/raster.h"

namespace varnook {

// The largest thumbnail side.
inline constexpr int most_thumbnail_size = 1024;

// Appends a PNG of the top-left square of the picture (side: the smaller of
// its width and height) scaled down to at most `size` x `size` pixels; a
// square no larger than `size` is written as it is. Each pixel is the mean
// of the picture's pixels it covers, weighted by the area covered. With
// `options.transparent` the PNG has an alpha channel.
void append_thumbnail(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, int size,
                      std::string& out);

// The thumbnail of the look's size, drawn in the look's font.
void write_thumbnail(const Canvas& canvas, const Look& look, OutputSink& sink);

}  // namespace varnook
