/*
 * Works out the geometry of a picture and produces its pixels as palette indices. Sizes and
 * rectangles apply the same order throughout: cells to font pixels, then the vertical stretch,
 * then the scale. PictureRows runs that backwards for each output row, finding the font row it
 * shows, having draw_cell_row render the cell row that holds it when that changes, and copying out
 * the part its rectangle covers.
 */
#include "convert/picture/raster.h"

#include <algorithm>

namespace varnook {

Stretch aspect_stretch(const BitmapFont& font, const PictureOptions& options) {
    if (options.aspect == PixelAspect::square) return {};
    // The choice goes by the final cell width, so a 9-pixel font counts like an 8-pixel one with
    // the ninth column. 400 rows become 480 at 6/5, or 540 at 27/20.
    return cell_width(font, options) == 9 ? Stretch{27, 20} : Stretch{6, 5};
}

PictureExtent picture_extent(std::uint64_t columns, std::uint64_t rows, const BitmapFont& font,
                             const PictureOptions& options) {
    // Cells, glyph sizes, stretch and scale are each below 2^27, 2^7, 2^5
    // and 2^4: no product here passes 2^63.
    const auto scale = static_cast<std::uint64_t>(options.scale);
    const auto pixel_rows = static_cast<long>(rows * static_cast<std::uint64_t>(font.height));
    // The scale multiplies the already rounded height: 80 x 25 cells of 8 x 16 at 6/5 and scale 2
    // give 1280 x 960.
    return {columns * static_cast<std::uint64_t>(cell_width(font, options)) * scale,
            static_cast<std::uint64_t>(stretched_rows(pixel_rows, aspect_stretch(font, options))) * scale};
}

PictureSize picture_size(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options) {
    const PictureExtent extent = picture_extent(static_cast<std::uint64_t>(canvas.drawn_columns()),
                                                static_cast<std::uint64_t>(canvas.drawn_rows()), font, options);
    // The narrowing is lossless only while both sides fit, which the caller must have checked.
    return {static_cast<int>(extent.width), static_cast<int>(extent.height)};
}

PixelRect cell_pixels(const BitmapFont& font, const PictureOptions& options, int column, int row, int columns,
                      int rows) {
    const Stretch stretch = aspect_stretch(font, options);
    const int cell = cell_width(font, options) * options.scale;
    const auto top = static_cast<int>(stretched_rows(static_cast<long>(row) * font.height, stretch));
    // Both edges are rounded by the same rule and then subtracted, so neighbouring rectangles meet
    // without gap or overlap. At 6/5, 16-pixel cell rows start at 0, 20 and 39: the first is 20
    // high, the second 19.
    const auto bottom = static_cast<int>(stretched_rows(static_cast<long>(row + rows) * font.height, stretch));
    return {column * cell, top * options.scale, columns * cell, (bottom - top) * options.scale};
}

void draw_cell_row(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, int row,
                   std::uint8_t* pixels, std::size_t stride, int first_column, int columns) {
    const int all = canvas.drawn_columns();
    // A negative count means all columns to the right edge; a larger count than the canvas has is
    // cut off there.
    const int end = columns < 0 ? all : std::min(all, first_column + columns);
    const int width = cell_width(font, options);
    for (int column = first_column; column < end; ++column) {
        const ScreenCell cell = canvas.drawn_cell(column, row);
        const CellColours colours = colours_of(cell.attribute, options.ice);
        const auto background = static_cast<std::uint8_t>(
            options.transparent && colours.background == 0 ? transparent_index : colours.background);
        const bool hidden = colours.blink && options.blink == BlinkPhase::hidden;
        // A hidden foreground takes the background's index after the transparency choice, so it
        // turns transparent along with its cell.
        const auto foreground = hidden ? background : static_cast<std::uint8_t>(colours.foreground);
        for (int y = 0; y < font.height; ++y) {
            std::uint8_t* at = pixels + static_cast<std::size_t>(y) * stride +
                               static_cast<std::size_t>(column - first_column) * static_cast<std::size_t>(width);
            for (int x = 0; x < width; ++x) at[x] = cell_pixel(font, cell.character, x, y) ? foreground : background;
        }
    }
}

// The canvas and font are held by reference and must outlive this object. The covered cells are
// rounded outwards: with 8-pixel cells at scale 2 (16 pixels each), x 20 and width 30 reach pixel
// 49, so columns 1 to 3 are drawn and left_ is 4.
PictureRows::PictureRows(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, PixelRect rect)
    : canvas_(canvas),
      font_(font),
      options_(options),
      stretch_(aspect_stretch(font, options)),
      first_column_(rect.x / (cell_width(font, options) * options.scale)),
      columns_((rect.x + rect.width - 1) / (cell_width(font, options) * options.scale) + 1 - first_column_),
      stride_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(cell_width(font, options))),
      cells_(stride_ * static_cast<std::size_t>(font.height)),
      row_(static_cast<std::size_t>(rect.width)),
      left_(static_cast<std::size_t>(rect.x - first_column_ * cell_width(font, options) * options.scale)),
      y_(rect.y) {}

const std::uint8_t* PictureRows::next() {
    // Undoes the scale first, then the stretch. At scale 2 and 6/5, picture row 13 is stretched
    // row 6, which shows font pixel row 5, while picture rows 0 to 3 all show row 0.
    const long shown = unstretched_row(y_ / options_.scale, stretch_);
    ++y_;
    // shown_row_ starts at -1, so the first row never counts as repeated.
    repeated_ = shown == shown_row_;
    if (repeated_) return row_.data();
    shown_row_ = shown;
    const long cell_row = shown / font_.height;
    // cells_ stays valid for every pixel row of one cell row, so drawing happens only on crossing
    // into another.
    if (cell_row != drawn_cell_row_) {
        draw_cell_row(canvas_, font_, options_, static_cast<int>(cell_row), cells_.data(), stride_, first_column_,
                      columns_);
        drawn_cell_row_ = cell_row;
    }
    const std::uint8_t* from = cells_.data() + static_cast<std::size_t>(shown % font_.height) * stride_;
    if (options_.scale == 1) {
        std::copy_n(from + left_, row_.size(), row_.begin());
    } else {
        // left_ is in scaled pixels, so it is added before dividing; a rectangle may then start
        // partway through an enlarged pixel. With left_ 4 and scale 2, x 0 and 1 read source pixel
        // 2.
        for (std::size_t x = 0; x < row_.size(); ++x)
            row_[x] = from[(left_ + x) / static_cast<std::size_t>(options_.scale)];
    }
    return row_.data();
}

}  // namespace varnook
