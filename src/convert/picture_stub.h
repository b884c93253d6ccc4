// Stand-ins for the bitmap-font writers while they are not in the tree: the
// font is never found, so png and svg outputs fail with a message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/canvas.h"

namespace varnook {

struct BitmapFont {
    int width = 8;
    int height = 16;
    std::vector<std::uint8_t> bits;
    bool pixel(std::uint8_t, int, int) const { return false; }
};

inline std::optional<BitmapFont> load_font(const std::string&, std::string& error) {
    error = "the png and svg writers are not built into this program";
    return std::nullopt;
}

inline std::optional<BitmapFont> find_default_font(std::string& error) {
    error = "the png and svg writers are not built into this program";
    return std::nullopt;
}

struct PictureOptions {
    bool ice = false;
};

inline void write_png(const Canvas&, const BitmapFont&, const PictureOptions&, std::string&) {}
inline void write_svg(const Canvas&, const BitmapFont&, const PictureOptions&, std::string_view, std::string&) {}

}  // namespace varnook
