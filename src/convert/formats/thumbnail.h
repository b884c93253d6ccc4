// Thumbnails: the top of a canvas's picture (or its top-left square),
// scaled down by a box filter, as a true-colour PNG.
#pragma once

#include <string>

#include "convert/canvas/canvas.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"
#include "convert/picture/font.h"
#include "convert/picture/raster.h"

namespace varnook {

// The largest thumbnail width.
inline constexpr int most_thumbnail_size = 1024;

// The thumbnail's size for a picture of `picture`'s size: with the whole
// width, one scale, width / widest (never above 1), and the top of the
// picture down to width x ratio; with `square`, the top-left square (its
// side the smaller of the picture's width and height), at most width x width.
PictureSize thumbnail_size(PictureSize picture, const ThumbnailShape& shape);

// Appends a PNG of the thumbnail. Each pixel is the mean of the picture's
// pixels it covers, weighted by the area covered; a picture not scaled down
// is written as it is. With `options.transparent` the PNG has an alpha
// channel.
void append_thumbnail(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options,
                      const ThumbnailShape& shape, std::string& out);

// The thumbnail of the look's shape, drawn in the look's font.
void write_thumbnail(const Canvas& canvas, const Look& look, OutputSink& sink);

}  // namespace varnook
