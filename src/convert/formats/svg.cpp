#include "convert/formats/svg.h"

#include <array>
#include <string>

#include "console/decimal.h"
#include "console/glyphs.h"
#include "console/palette.h"
#include "convert/formats/text.h"
#include "convert/picture/raster.h"
#include "process/escaped_name.h"

namespace varnook {
namespace {

void append_colour(std::string& out, int colour) {
    append_hex_colour(out, pc_palette[static_cast<std::size_t>(colour)], true);
}

// A rectangle of `width` x `height` pixels at (x, y) as path data.
void append_box(std::string& d, long x, long y, long width, long height) {
    d += 'M';
    append_decimal(d, x);
    d += ' ';
    append_decimal(d, y);
    d += 'h';
    append_decimal(d, width);
    d += 'v';
    append_decimal(d, height);
    d += "h-";
    append_decimal(d, width);
    d += 'z';
}

void append_path(std::string& out, int colour, bool blink, const std::string& d) {
    out += "<path";
    if (blink) out += " class=\"blink\"";
    out += " fill=\"";
    append_colour(out, colour);
    out += "\" d=\"";
    out += d;
    out += "\"/>\n";
}

// The colour of a background that is not painted.
constexpr int no_colour = 16;

// The cells as a picture draws them, in the font's cells.
struct DrawnCells {
    const Canvas& canvas;
    const BitmapFont& font;
    const PictureOptions options;
    int columns = canvas.drawn_columns();
    int rows = canvas.drawn_rows();
    long width = cell_width(font, options);

    std::uint8_t character(int column, int row) const { return canvas.drawn_cell(column, row).character; }
    CellColours colours(int column, int row) const {
        return colours_of(canvas.drawn_cell(column, row).attribute, options.ice);
    }
    // The cell's background, or no_colour where it is left transparent.
    int background(int column, int row) const {
        const int colour = colours(column, row).background;
        return options.transparent && colour == 0 ? no_colour : colour;
    }
};

// The background that the whole picture is filled with: the most common
// one. A transparent cell cannot lie on a fill, so with any such cell there
// is none.
int base_background(const DrawnCells& cells) {
    std::array<long, 17> counts{};
    for (int row = 0; row < cells.rows; ++row)
        for (int column = 0; column < cells.columns; ++column) ++counts[cells.background(column, row)];
    if (counts[no_colour] > 0) return no_colour;
    int most = 0;
    for (int colour = 1; colour < 16; ++colour)
        if (counts[colour] > counts[most]) most = colour;
    return most;
}

// One path a background colour for the row's runs of cells that differ
// from the picture's base background and are painted.
void append_backgrounds(std::string& out, const DrawnCells& cells, int row, int base) {
    std::array<std::string, 16> paths;
    const long height = cells.font.height;
    for (int column = 0; column < cells.columns;) {
        const int colour = cells.background(column, row);
        int end = column + 1;
        while (end < cells.columns && cells.background(end, row) == colour) ++end;
        if (colour != base && colour != no_colour)
            append_box(paths[colour], column * cells.width, row * height, (end - column) * cells.width, height);
        column = end;
    }
    for (int colour = 0; colour < 16; ++colour)
        if (!paths[colour].empty()) append_path(out, colour, false, paths[colour]);
}

// One path a foreground colour (and one a blinking one) for the row's
// glyph pixels, as runs along each pixel row. Pixels in their cell's
// painted background colour look the same in both phases and are left out.
void append_glyphs(std::string& out, const DrawnCells& cells, int row) {
    std::array<std::string, 32> paths;  // colour, plus 16 when blinking
    const BitmapFont& font = cells.font;
    const long top = static_cast<long>(row) * font.height;
    const long width = cells.columns * cells.width;
    for (int y = 0; y < font.height; ++y) {
        int run_key = -1;
        long run_start = 0;
        for (long x = 0; x <= width; ++x) {
            int key = -1;
            if (x < width) {
                const int column = static_cast<int>(x / cells.width);
                const CellColours colours = cells.colours(column, row);
                if (colours.foreground != cells.background(column, row) &&
                    cell_pixel(font, cells.character(column, row), static_cast<int>(x % cells.width), y))
                    key = colours.foreground + (colours.blink ? 16 : 0);
            }
            if (key == run_key) continue;
            if (run_key >= 0) append_box(paths[run_key], run_start, top + y, x - run_start, 1);
            run_key = key;
            run_start = x;
        }
    }
    for (int key = 0; key < 32; ++key)
        if (!paths[key].empty()) append_path(out, key % 16, key >= 16, paths[key]);
}

// The row's glyphs as text, one character a cell at the cell's place.
void append_text_row(std::string& out, const DrawnCells& cells, int row) {
    out += "<text x=\"";
    for (int column = 0; column < cells.columns; ++column) {
        if (column > 0) out += ' ';
        append_decimal(out, column * cells.width);
    }
    out += "\" y=\"";
    append_decimal(out, static_cast<long>(row) * cells.font.height + cells.font.height * 4 / 5);
    out += "\">";
    for (int column = 0; column < cells.columns; ++column)
        append_markup_text(glyph_bytes(cells.character(column, row), GlyphSet::utf8), out);
    out += "</text>\n";
}

}  // namespace

void write_svg(const Canvas& canvas, const Look& look, OutputSink& sink) {
    std::string& out = sink.bytes();
    const BitmapFont& font = *look.font;
    const PictureOptions options = look.picture();
    const DrawnCells cells{canvas, font, options};
    std::string width;
    append_decimal(width, cells.columns * cells.width);
    std::string height;
    append_decimal(height, static_cast<long>(cells.rows) * font.height);

    // The viewBox holds the cells in unstretched, unscaled pixels; the root's
    // size holds the aspect and the scale, which a renderer then applies to
    // the vectors exactly, since nothing keeps the viewBox's own ratio.
    const PictureSize size = picture_size(canvas, font, options);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    append_decimal(out, size.width);
    out += "\" height=\"";
    append_decimal(out, size.height);
    out += "\" viewBox=\"0 0 ";
    out += width;
    out += ' ';
    out += height;
    out += "\" preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\">\n";
    out += "<title>";
    append_markup_text(escaped_name(look.title), out);
    out += "</title>\n";
    out += "<style>\n@keyframes blink { 50% { opacity: 0 } }\n.blink { animation: blink ";
    out += blink_animation();
    out += " }\n@media (prefers-reduced-motion: reduce) { .blink { animation: none } }\n</style>\n";

    const int base = base_background(cells);
    out += "<g class=\"cells\">\n";
    if (base != no_colour) {
        out += "<rect width=\"";
        out += width;
        out += "\" height=\"";
        out += height;
        out += "\" fill=\"";
        append_colour(out, base);
        out += "\"/>\n";
    }
    for (int row = 0; row < cells.rows; ++row) {
        append_backgrounds(out, cells, row, base);
        sink.pass_on();
    }
    for (int row = 0; row < cells.rows; ++row) {
        append_glyphs(out, cells, row);
        sink.pass_on();
    }
    out += "</g>\n";

    out += "<g class=\"text\" fill-opacity=\"0\" font-family=\"monospace\" font-size=\"";
    append_decimal(out, font.height);
    out += "\" xml:space=\"preserve\" style=\"white-space: pre\">\n";
    for (int row = 0; row < cells.rows; ++row) {
        append_text_row(out, cells, row);
        sink.pass_on();
    }
    out += "</g>\n</svg>\n";
}

}  // namespace varnook
