// What the picture outputs (PNG, APNG, SVG, thumbnails) share: their
// options, the PC geometry of a cell, and the raster of a canvas's cells in
// a bitmap font.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/canvas/canvas.h"
#include "convert/picture/font.h"

namespace varnook {

// How tall a pixel is drawn: as wide as it is high, or as on the PC's 4:3
// screen, where 400 lines fill the height that 640 (or 720) columns fill
// the width.
enum class PixelAspect { square, dos };

// Which phase of the blink a picture shows: the foreground of blinking
// cells, or their background in its place.
enum class BlinkPhase { shown, hidden };

struct PictureOptions {
    bool ice = false;           // attribute bit 7 as a bright background, not blink
    bool transparent = false;   // colour-0 backgrounds transparent
    bool ninth_column = false;  // 9-pixel cells from an 8-pixel font, as the VGA draws them
    PixelAspect aspect = PixelAspect::square;
    int scale = 1;              // each pixel drawn as scale x scale pixels
    BlinkPhase blink = BlinkPhase::shown;
};

// The palette index of a transparent background, after the sixteen PC
// colours.
inline constexpr std::uint8_t transparent_index = 16;

// The width of a drawn cell: the font's, plus the ninth column.
inline int cell_width(const BitmapFont& font, const PictureOptions& options) {
    return font.width + (options.ninth_column ? 1 : 0);
}

// True where glyph `glyph` sets the pixel at column x (0 to cell_width - 1),
// row y of its cell. The ninth column repeats the eighth for the
// line-drawing bytes C0h-DFh and is background for every other byte.
inline bool cell_pixel(const BitmapFont& font, std::uint8_t glyph, int x, int y) {
    if (x < font.width) return font.pixel(glyph, x, y);
    return glyph >= 0xC0 && glyph <= 0xDF && font.pixel(glyph, font.width - 1, y);
}

// The stretch of the dos aspect as a fraction: 6/5 for 8-pixel cells
// (640 x 400 on 4:3), 27/20 for 9-pixel cells (720 x 400); 1/1 for square.
struct Stretch {
    int numerator = 1;
    int denominator = 1;
};
Stretch aspect_stretch(const BitmapFont& font, const PictureOptions& options);

// The number of picture rows that `rows` unstretched pixel rows become: a
// stretched row y shows unstretched row y * denominator / numerator, so
// unstretched row r is first shown by row ceil(r * numerator / denominator).
inline long stretched_rows(long rows, Stretch stretch) {
    return (rows * stretch.numerator + stretch.denominator - 1) / stretch.denominator;
}
inline long unstretched_row(long row, Stretch stretch) { return row * stretch.denominator / stretch.numerator; }

// The largest pictures drawn: a side of at most 2^31 - 1 pixels (PNG's own
// bound), and at most 2^30 pixels in all (512 MiB of pixel rows at 4 bits a
// pixel) for a picture drawn whole; a thumbnail draws only its square.
inline constexpr std::uint64_t most_picture_side = (std::uint64_t{1} << 31) - 1;
inline constexpr std::uint64_t most_picture_pixels = std::uint64_t{1} << 30;

// The size in pixels of the picture of `columns` x `rows` cells, after the
// ninth column, the aspect and the scale, in 64 bits, so that any number of
// cells gives its true size.
struct PictureExtent {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool sides_fit() const { return width <= most_picture_side && height <= most_picture_side; }
    bool fits() const { return sides_fit() && width * height <= most_picture_pixels; }
};
PictureExtent picture_extent(std::uint64_t columns, std::uint64_t rows, const BitmapFont& font,
                             const PictureOptions& options);

// The size of a canvas's picture in pixels (of its drawn cells), after the
// ninth column, the aspect and the scale; the canvas's picture must fit
// (PictureExtent::sides_fit).
struct PictureSize {
    int width = 0;
    int height = 0;
};
PictureSize picture_size(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options = {});

// A rectangle of a picture's pixels, after the geometry.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The pixels of the cells from (column, row), `columns` x `rows` of them:
// a rectangle on cell boundaries after the geometry.
PixelRect cell_pixels(const BitmapFont& font, const PictureOptions& options, int column, int row, int columns,
                      int rows);

// Draws cell row `row` of `canvas` as font.height pixel rows of palette
// indices (the PC colour numbers, or transparent_index), one byte a pixel,
// cell_width() pixels a cell, unstretched and unscaled, each row `stride`
// bytes apart, into `pixels`. Blinking cells are drawn in the options'
// phase. With `columns` set, only the cells from `first_column` on that
// many, the first at `pixels`.
void draw_cell_row(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, int row,
                   std::uint8_t* pixels, std::size_t stride, int first_column = 0, int columns = -1);

// The pixel rows of a rectangle of a canvas's picture, top to bottom, one
// palette index a pixel, the geometry applied. Only the cell rows the
// rectangle crosses are drawn, one at a time, so a tall picture takes
// memory for one cell row of pixels.
class PictureRows {
public:
    PictureRows(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, PixelRect rect);

    // The rectangle's next row (rect.width bytes, valid until the next
    // call); at most rect.height calls.
    const std::uint8_t* next();
    // True when the row next() gave last has the pixels of the one before
    // it (a row repeated by the aspect or the scale).
    bool repeated() const { return repeated_; }

private:
    const Canvas& canvas_;
    const BitmapFont& font_;
    PictureOptions options_;
    Stretch stretch_;
    int first_column_ = 0;              // the cells the rectangle covers
    int columns_ = 0;
    std::size_t stride_ = 0;            // bytes a row of the drawn cells
    std::vector<std::uint8_t> cells_;   // the rectangle's cells of one cell row, unstretched and unscaled
    std::vector<std::uint8_t> row_;     // the rectangle's current row
    std::size_t left_ = 0;              // the rectangle's first pixel, scaled, from the first cell drawn
    int y_ = 0;                         // picture row of the next call
    long drawn_cell_row_ = -1;
    long shown_row_ = -1;               // unstretched pixel row now in row_
    bool repeated_ = false;
};

}  // namespace varnook
