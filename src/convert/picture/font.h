// A bitmap font for the picture outputs: 256 glyphs in code page 437 order,
// read from a PSF file (version 1 or 2, plain or gzip-compressed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnook {

struct BitmapFont {
    int width = 8;
    int height = 16;
    int row_bytes = 1;               // bytes a glyph row takes: (width + 7) / 8
    std::vector<std::uint8_t> bits;  // 256 glyphs of height rows, leftmost pixel in the top bit
    int missing = 0;                 // code page 437 glyphs the font lacks (drawn as its U+FFFD or '?')

    // True where glyph `glyph` sets the pixel at column x, row y of its cell.
    bool pixel(std::uint8_t glyph, int x, int y) const {
        const std::size_t at = (static_cast<std::size_t>(glyph) * static_cast<std::size_t>(height) +
                                static_cast<std::size_t>(y)) * static_cast<std::size_t>(row_bytes) +
                               static_cast<std::size_t>(x / 8);
        return ((bits[at] >> (7 - x % 8)) & 1) != 0;
    }
};

// The largest glyph cell a font may have, in pixels each way.
inline constexpr int max_glyph_size = 64;

// Reads a PSF1/PSF2 font, plain or gzip; nullopt and `error` (the reason,
// without the path) set on failure.
// A font needs at least 256 glyphs. With a Unicode table, each byte takes
// the glyph the table gives its code page 437 character; without one, the
// first 256 glyphs are taken as code page 437.
std::optional<BitmapFont> load_font(const std::string& path, std::string& error);

// The path of `file` (a font name such as "default8x16.psf.gz") in the
// first of `folders` that holds one that can be opened.
std::optional<std::string> find_font_file(const std::vector<std::string>& folders, const std::string& file);

// The VGA-shaped 8 x 16 font from the usual console-font folders; `error`
// names the font that failed, or says which package or option provides one.
std::optional<BitmapFont> find_default_font(std::string& error);

}  // namespace varnook
