/*
 * Sizes a canvas's picture and draws its cells as colour numbers. The size includes the aspect
 * stretch and scale; drawing fills one cell row at the font's own resolution, with neither
 * applied. Both take a canvas without cells as one blank cell and must keep the same test for it.
 */
#include "convert/picture.h"

namespace varnook {

Stretch aspect_stretch(const BitmapFont& font, const PictureOptions& options) {
    // At 80 by 25 cells of 16 rows, the ratios below give 4:3: 720 by 400 becomes 720 by 540, and
    // 640 by 400 becomes 640 by 480.
    if (options.aspect == PixelAspect::square) return {};
    return cell_width(font, options) == 9 ? Stretch{27, 20} : Stretch{6, 5};
}

PictureSize picture_size(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options) {
    const bool empty = canvas.columns < 1 || canvas.rows < 1;
    const long columns = empty ? 1 : canvas.columns;
    const long rows = empty ? 1 : canvas.rows;
    const Stretch stretch = aspect_stretch(font, options);
    const long height = rows * font.height;
    // Rounds up before scaling: 16 rows at 27/20 make 21.6, so 22.
    const long stretched = (height * stretch.numerator + stretch.denominator - 1) / stretch.denominator;
    return {static_cast<int>(columns * cell_width(font, options) * options.scale),
            static_cast<int>(stretched * options.scale)};
}

void draw_cell_row(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, int row,
                   std::uint8_t* pixels, std::size_t stride) {
    const bool empty = canvas.columns < 1 || canvas.rows < 1;
    const int columns = empty ? 1 : canvas.columns;
    const int width = cell_width(font, options);
    for (int column = 0; column < columns; ++column) {
        const ScreenCell cell = empty ? ScreenCell{} : canvas.cell(column, row);
        const CellColours colours = colours_of(empty ? CellAttribute{0x07} : cell.attribute, options.ice);
        // Only a background of 0 becomes transparent; a foreground of 0 keeps its number.
        const auto background = static_cast<std::uint8_t>(
            options.transparent && colours.background == 0 ? transparent_index : colours.background);
        const bool hidden = colours.blink && options.blink == BlinkPhase::hidden;
        // Uses the background chosen above, so hidden glyphs vanish on transparent cells too.
        const auto foreground = hidden ? background : static_cast<std::uint8_t>(colours.foreground);
        for (int y = 0; y < font.height; ++y) {
            std::uint8_t* at = pixels + static_cast<std::size_t>(y) * stride +
                               static_cast<std::size_t>(column) * static_cast<std::size_t>(width);
            for (int x = 0; x < width; ++x) at[x] = cell_pixel(font, cell.character, x, y) ? foreground : background;
        }
    }
}

}  // namespace varnook
