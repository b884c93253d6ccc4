#include "convert/picture.h"

namespace varnook {

PictureSize picture_size(const Canvas& canvas, const BitmapFont& font) {
    if (canvas.columns < 1 || canvas.rows < 1) return {font.width, font.height};
    return {canvas.columns * font.width, canvas.rows * font.height};
}

void draw_cell_row(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, int row,
                   std::uint8_t* pixels, std::size_t stride) {
    const bool empty = canvas.columns < 1 || canvas.rows < 1;
    const int columns = empty ? 1 : canvas.columns;
    for (int column = 0; column < columns; ++column) {
        const ScreenCell cell = empty ? ScreenCell{} : canvas.cell(column, row);
        const CellColours colours = colours_of(empty ? CellAttribute{0x07} : cell.attribute, options.ice);
        const auto foreground = static_cast<std::uint8_t>(colours.foreground);
        const auto background = static_cast<std::uint8_t>(colours.background);
        for (int y = 0; y < font.height; ++y) {
            std::uint8_t* at = pixels + static_cast<std::size_t>(y) * stride +
                               static_cast<std::size_t>(column) * static_cast<std::size_t>(font.width);
            const std::uint8_t* bits = &font.bits[(static_cast<std::size_t>(cell.character) * font.height + y) *
                                                  static_cast<std::size_t>(font.row_bytes)];
            for (int x = 0; x < font.width; ++x)
                at[x] = ((bits[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? foreground : background;
        }
    }
}

}  // namespace varnook
