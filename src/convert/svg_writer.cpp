/*
 * Draws a canvas as one SVG document in layers: a rectangle in the most common background colour,
 * boxes for the cells that differ from it, the glyph pixels as boxes one pixel high, and an
 * invisible text layer on top. Neighbouring cells or pixels of one colour are merged into runs,
 * and the runs of a cell row are gathered by colour so that each colour needs one path element.
 * The helpers read the canvas through a small view that also supplies the single blank cell of an
 * empty canvas.
 */
#include "convert/svg_writer.h"

#include <array>
#include <cstdio>

#include "console/decimal.h"
#include "console/glyphs.h"
#include "console/palette.h"
#include "convert/text_formats.h"
#include "process/process_frame.h"

namespace varnook {
namespace {

std::string colour_text(int colour) {
    const Rgb rgb = pc_palette[static_cast<std::size_t>(colour)];
    // Seven characters such as #AA5500 and the closing zero fill the eight bytes.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", rgb.red, rgb.green, rgb.blue);
    return text;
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
    // The path goes right, down and back left, and z closes the left side: a 24 x 16 box at (8,
    // 32) is M8 32h24v16h-24z.
    d += "h-";
    append_decimal(d, width);
    d += 'z';
}

void append_path(std::string& out, int colour, bool blink, const std::string& d) {
    out += "<path";
    if (blink) out += " class=\"blink\"";
    out += " fill=\"" + colour_text(colour) + "\" d=\"";
    out += d;
    out += "\"/>\n";
}

// The cells as drawn: an empty canvas is one blank light grey on black.
struct DrawnCells {
    const Canvas& canvas;
    bool ice;
    // Members are initialised in the order they are declared, so this one has to stand before the
    // two sizes that read it.
    bool empty = canvas.columns < 1 || canvas.rows < 1;
    int columns = empty ? 1 : canvas.columns;
    int rows = empty ? 1 : canvas.rows;

    std::uint8_t character(int column, int row) const {
        return empty ? std::uint8_t{' '} : canvas.cell(column, row).character;
    }
    CellColours colours(int column, int row) const {
        return colours_of(empty ? CellAttribute{0x07} : canvas.cell(column, row).attribute, ice);
    }
};

int most_common_background(const DrawnCells& cells) {
    std::array<long, 16> counts{};
    for (int row = 0; row < cells.rows; ++row)
        for (int column = 0; column < cells.columns; ++column) ++counts[cells.colours(column, row).background];
    int most = 0;
    // Only a strictly larger count replaces the choice, so a tie goes to the lower colour number.
    for (int colour = 1; colour < 16; ++colour)
        if (counts[colour] > counts[most]) most = colour;
    return most;
}

// One path a background colour for the row's runs of cells that differ
// from the picture's own background.
void append_backgrounds(std::string& out, const DrawnCells& cells, const BitmapFont& font, int row, int base) {
    std::array<std::string, 16> paths;
    for (int column = 0; column < cells.columns;) {
        const int colour = cells.colours(column, row).background;
        int end = column + 1;
        while (end < cells.columns && cells.colours(end, row).background == colour) ++end;
        // Runs in the base colour are skipped because the picture's full-size rectangle already
        // shows them. With glyphs 8 pixels wide, columns 2 to 4 in another colour give a box 24
        // wide at x 16.
        if (colour != base)
            append_box(paths[colour], static_cast<long>(column) * font.width, static_cast<long>(row) * font.height,
                       static_cast<long>(end - column) * font.width, font.height);
        column = end;
    }
    for (int colour = 0; colour < 16; ++colour)
        if (!paths[colour].empty()) append_path(out, colour, false, paths[colour]);
}

// One path a foreground colour (and one a blinking one) for the row's
// glyph pixels, as runs along each pixel row. Pixels in their cell's
// background colour look the same in both phases and are left out.
void append_glyphs(std::string& out, const DrawnCells& cells, const BitmapFont& font, int row) {
    std::array<std::string, 32> paths;  // colour, plus 16 when blinking
    const long top = static_cast<long>(row) * font.height;
    for (int y = 0; y < font.height; ++y) {
        // -1 stands for no ink; each pixel row starts afresh, so a run never spans two of them.
        int run_key = -1;
        long run_start = 0;
        const long width = static_cast<long>(cells.columns) * font.width;
        // x goes one past the last pixel: there the key stays -1, which closes a run that reaches
        // the right edge.
        for (long x = 0; x <= width; ++x) {
            int key = -1;
            if (x < width) {
                const int column = static_cast<int>(x / font.width);
                const CellColours colours = cells.colours(column, row);
                if (colours.foreground != colours.background &&
                    font.pixel(cells.character(column, row), static_cast<int>(x % font.width), y))
                    key = colours.foreground + (colours.blink ? 16 : 0);
            }
            if (key == run_key) continue;
            // A run covers run_start up to but not including x, and crosses cell borders while the
            // key stays the same: ink on pixels 6 to 9 is closed at x 10 with width 4.
            if (run_key >= 0) append_box(paths[run_key], run_start, top + y, x - run_start, 1);
            run_key = key;
            run_start = x;
        }
    }
    // Keys 16 to 31 are the blinking ones: key 20 is written as colour 4 with the blink class.
    for (int key = 0; key < 32; ++key)
        if (!paths[key].empty()) append_path(out, key % 16, key >= 16, paths[key]);
}

// The row's glyphs as text, one character a cell at the cell's place.
void append_text_row(std::string& out, const DrawnCells& cells, const BitmapFont& font, int row) {
    out += "<text x=\"";
    // One x per cell pins each character to its column, whatever advance the viewer's monospace
    // font has.
    for (int column = 0; column < cells.columns; ++column) {
        if (column > 0) out += ' ';
        append_decimal(out, static_cast<long>(column) * font.width);
    }
    out += "\" y=\"";
    // The baseline lies four fifths down the cell, in whole pixels: with a font height of 16, row
    // 1 gets 16 + 12 = 28.
    append_decimal(out, static_cast<long>(row) * font.height + font.height * 4 / 5);
    out += "\">";
    for (int column = 0; column < cells.columns; ++column)
        append_markup_text(glyph_bytes(cells.character(column, row), GlyphSet::utf8), out);
    out += "</text>\n";
}

}  // namespace

void write_svg(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, std::string_view title,
               std::string& out) {
    const DrawnCells cells{canvas, options.ice};
    const PictureSize size = picture_size(canvas, font);
    std::string width;
    append_decimal(width, size.width);
    std::string height;
    append_decimal(height, size.height);

    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
           "\" viewBox=\"0 0 " + width + " " + height + "\" shape-rendering=\"crispEdges\">\n";
    out += "<title>";
    append_markup_text(escaped_name(title), out);
    out += "</title>\n";
    out += "<style>\n"
           "@keyframes blink { 50% { opacity: 0 } }\n"
           ".blink { animation: blink 0.92s step-end 5 }\n"
           "@media (prefers-reduced-motion: reduce) { .blink { animation: none } }\n"
           "</style>\n";

    const int base = most_common_background(cells);
    out += "<g class=\"cells\">\n";
    out += "<rect width=\"" + width + "\" height=\"" + height + "\" fill=\"" + colour_text(base) + "\"/>\n";
    // Later elements paint over earlier ones, so the backgrounds of all rows come before the first
    // glyph.
    for (int row = 0; row < cells.rows; ++row) append_backgrounds(out, cells, font, row, base);
    for (int row = 0; row < cells.rows; ++row) append_glyphs(out, cells, font, row);
    out += "</g>\n";

    out += "<g class=\"text\" fill-opacity=\"0\" font-family=\"monospace\" font-size=\"";
    append_decimal(out, font.height);
    out += "\" xml:space=\"preserve\" style=\"white-space: pre\">\n";
    for (int row = 0; row < cells.rows; ++row) append_text_row(out, cells, font, row);
    out += "</g>\n</svg>\n";
}

}  // namespace varnook
