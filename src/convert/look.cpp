/*
 * Settles one input's look by a fixed order of choice: what the command line gives, else what the
 * input's SAUCE record holds, else a default. The record may be null, so it is tested before each
 * use. settle_look() takes its title from input_title(), which builds on given_title(). The two
 * size checks turn a picture's extent into a message, where empty text means that it fits; one
 * works from the options alone, the other from a drawn canvas and its settled look.
 */
#include "convert/look.h"

#include <algorithm>

#include "console/display.h"
#include "convert/formats/text.h"
#include "convert/picture/raster.h"

namespace varnook {

// An option given as empty text still wins over the record, while an empty title in the record
// counts as none. The record's text is CP437 and is converted here, so callers get UTF-8 either
// way.
std::optional<std::string> given_title(const ConvertOptions& options, const SauceRecord* record) {
    if (options.title) return *options.title;
    if (record != nullptr && !record->title.empty()) return cp437_to_utf8(record->title);
    return std::nullopt;
}

std::string input_title(const ConvertOptions& options, const Input& input, const SauceRecord* record) {
    return given_title(options, record).value_or(input.path == "-" ? "standard input" : input.relative);
}

// Zero means "not given" in both places: with no --columns, a record of width 132 gives 132, and
// one of width 0 gives default_columns.
int settle_columns(const ConvertOptions& options, const SauceRecord* record) {
    if (options.columns != 0) return options.columns;
    return record != nullptr && record->width() != 0 ? record->width() : default_columns;
}

namespace {

std::string pixels_text(const PictureExtent& extent) {
    return std::to_string(extent.width) + " x " + std::to_string(extent.height) + " pixels";
}

}  // namespace

std::string oversized_pictures(const ConvertOptions& options, const BitmapFont& font) {
    PictureOptions picture;
    // No record is at hand here, so only an explicit --font-width 9 or --aspect counts; a record
    // that asks for either is met later, in oversized_picture() through the settled look.
    picture.ninth_column = options.font_width == 9 && font.width == 8;
    picture.aspect = options.aspect.value_or(PixelAspect::square);
    picture.scale = options.scale;
    // A screen canvas has exactly --rows rows. The others, and a canvas kind not yet chosen, count
    // the larger value, so --rows 50 with --max-rows 20 is measured at 50.
    const long rows = options.canvas == CanvasKind::screen ? options.rows : std::max<long>(options.rows, options.max_rows);
    const PictureExtent extent =
        picture_extent(static_cast<std::uint64_t>(options.columns != 0 ? options.columns : default_columns),
                       static_cast<std::uint64_t>(rows), font, picture);
    if (extent.sides_fit()) return {};
    return "pictures of up to " + pixels_text(extent) + " (--max-rows, --scale): a side may have at most " +
           std::to_string(most_picture_side) + " pixels";
}

// Needs a look whose font is not null, since the cell size is read from it.
std::string oversized_picture(const Canvas& canvas, const Look& look, bool whole) {
    const PictureExtent extent = picture_extent(static_cast<std::uint64_t>(canvas.drawn_columns()),
                                                static_cast<std::uint64_t>(canvas.drawn_rows()), *look.font,
                                                look.picture());
    if (whole ? extent.fits() : extent.sides_fit()) return {};
    return "a picture of " + pixels_text(extent) + " is beyond the " + std::to_string(most_picture_pixels) +
           " pixels a picture may have (--max-rows, --scale)";
}

Look settle_look(const ConvertOptions& options, const Input& input, const SauceRecord* record,
                 const BitmapFont* font) {
    Look look;
    // --ice turns this on whatever the record says, and --no-ice overrules the record; the
    // record's non-blink flag decides only when neither is given.
    look.ice = options.ice || (!options.no_ice && record != nullptr && record->non_blink());
    look.transparent = options.transparent;
    look.colours = options.colours;
    look.default_background = options.default_background;
    look.fragment = options.fragment;
    look.font_url = options.font_url;
    look.title = input_title(options, input, record);
    // Falls back on the settled title, so the title must be set first.
    look.alt = options.alt.value_or(look.title);
    look.lang = options.lang;
    look.loops = options.loops;

    // The record behind an .ANS: the command line's fields, else the input's.
    auto field = [&](const std::optional<std::string>& given, const std::string SauceRecord::*kept) {
        // The record's fields are kept in CP437: a value from the command line is converted from
        // UTF-8, and one from the input's record is copied byte for byte. An option given as empty
        // text replaces the record's field.
        return given ? utf8_to_cp437(*given) : record != nullptr ? record->*kept : std::string();
    };
    look.record.title = field(options.title, &SauceRecord::title);
    look.record.author = field(options.author, &SauceRecord::author);
    look.record.group = field(options.group, &SauceRecord::group);
    if (record != nullptr) {
        look.record.date = record->date;
        look.record.comment_lines = record->comment_lines;
        // An empty font name leaves the one the look started with.
        if (!record->font.empty()) look.record.font = record->font;
    }
    // The letter spacing and aspect the outputs were drawn with: the
    // options', else the input's own bits, passed on as they stood (the
    // .ANS writer adds the non-blink flag from `ice`).
    std::uint8_t spacing_bits = record != nullptr ? record->spacing_bits() : 0;
    if (options.font_width != 0) spacing_bits = options.font_width == 9 ? sauce_spacing_9 : sauce_spacing_8;
    std::uint8_t aspect_bits = record != nullptr ? record->aspect_bits() : 0;
    if (options.aspect) aspect_bits = *options.aspect == PixelAspect::dos ? sauce_aspect_legacy : sauce_aspect_square;
    look.record.flags =
        static_cast<std::uint8_t>(spacing_bits << sauce_spacing_shift | aspect_bits << sauce_aspect_shift);

    look.font = font;
    // The same choice as the spacing bits above, now as a width in pixels. The ninth column is
    // added only to a font 8 pixels wide.
    const int spacing = options.font_width != 0 ? options.font_width : record != nullptr ? record->letter_spacing() : 0;
    look.ninth_column = spacing == 9 && font != nullptr && font->width == 8;
    look.aspect = options.aspect.value_or(record != nullptr && record->legacy_aspect() ? PixelAspect::dos
                                                                                        : PixelAspect::square);
    look.scale = options.scale;
    look.thumbnail = {options.thumbnail, options.thumbnail_ratio, options.thumbnail_square, options.thumbnail_widest};
    return look;
}

}  // namespace varnook
