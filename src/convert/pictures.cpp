#include "convert/pictures.h"

#include "convert/font.h"
#include "convert/picture.h"
#include "convert/png_writer.h"
#include "convert/svg_writer.h"

namespace varnook {

PictureFont::PictureFont(const std::string& path) {
    std::optional<BitmapFont> font = path.empty() ? find_default_font(error_) : load_font(path, error_);
    if (font) font_ = std::make_unique<BitmapFont>(std::move(*font));
}

PictureFont::~PictureFont() = default;

void PictureFont::png(const Canvas& canvas, bool ice, std::string& out) const {
    PictureOptions options;
    options.ice = ice;
    write_png(canvas, *font_, options, out);
}

void PictureFont::svg(const Canvas& canvas, bool ice, std::string_view title, std::string& out) const {
    PictureOptions options;
    options.ice = ice;
    write_svg(canvas, *font_, options, title, out);
}

}  // namespace varnook
