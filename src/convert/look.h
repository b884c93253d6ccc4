// The look of one input's outputs, settled once: the command line's, else
// what the input's SAUCE record asks for.
#pragma once

#include <optional>
#include <string>

#include "convert/formats/look.h"
#include "convert/formats/sauce.h"
#include "convert/inputs.h"
#include "convert/options.h"
#include "convert/picture/font.h"

namespace varnook {

// The title the command line or the record gives, as UTF-8; none without one.
std::optional<std::string> given_title(const ConvertOptions& options, const SauceRecord* record);

// The title of an input in every output and the index: the command line's,
// else the record's, else its shown name (never a path of this machine).
std::string input_title(const ConvertOptions& options, const Input& input, const SauceRecord* record);

// The look of `input`'s outputs, whose record is `record` (or null), drawn
// with `font` (null without one).
Look settle_look(const ConvertOptions& options, const Input& input, const SauceRecord* record,
                 const BitmapFont* font);

// Why the pictures the options draw could be larger than raster.h allows
// (a side beyond most_picture_side at the most rows a canvas may have, in
// the options' own geometry), or empty. Checked before any input is read.
std::string oversized_pictures(const ConvertOptions& options, const BitmapFont& font);

// Why `canvas` cannot be drawn in `look`, or empty: with `whole`, the whole
// picture must fit (PictureExtent::fits), else only its sides (a thumbnail
// draws its top or its square alone).
std::string oversized_picture(const Canvas& canvas, const Look& look, bool whole);

// The width of the input's canvases: --columns, else the record's, else the
// default.
int settle_columns(const ConvertOptions& options, const SauceRecord* record);

}  // namespace varnook
