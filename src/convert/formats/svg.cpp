#include "convert/formats/svg.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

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

// A glyph is drawn once, as a path of its pixel runs in its cell, and
// placed by markers: for each glyph in each colour a marker that draws it,
// and for each glyph, colour and blink a path whose every vertex is a cell
// it stands in. Markers take their fill from where they are defined.
constexpr int glyph_keys = 256 * 16 * 2;  // glyph, foreground, blinking

int glyph_key(std::uint8_t glyph, int colour, bool blink) { return (glyph * 16 + colour) * 2 + (blink ? 1 : 0); }

// The glyph in the cell, as the key of what draws it; -1 where nothing is
// drawn (no pixel set, or in the cell's painted background colour).
int drawn_key(const DrawnCells& cells, int column, int row, const std::array<bool, 256>& inked) {
    const std::uint8_t glyph = cells.character(column, row);
    const CellColours colours = cells.colours(column, row);
    if (!inked[glyph] || colours.foreground == cells.background(column, row)) return -1;
    return glyph_key(glyph, colours.foreground, colours.blink);
}

void append_hex2(std::string& out, std::uint8_t byte) { append_hex_byte(out, byte, false); }

// The id of the marker that draws `glyph` in `colour`: "m41e".
void append_marker_id(std::string& out, std::uint8_t glyph, int colour) {
    out += 'm';
    append_hex2(out, glyph);
    out += hex_digit(static_cast<unsigned>(colour));
}

// The glyphs' paths and the markers of each glyph and colour in use.
void append_glyph_definitions(std::string& out, const DrawnCells& cells, const std::array<bool, 256>& inked,
                              const std::vector<bool>& used) {
    out += "<defs>\n";
    std::array<bool, 256> drawn{};
    for (int key = 0; key < glyph_keys; ++key)
        if (used[static_cast<std::size_t>(key)]) drawn[static_cast<std::size_t>(key / 32)] = true;
    for (int glyph = 0; glyph < 256; ++glyph) {
        if (!drawn[static_cast<std::size_t>(glyph)] || !inked[static_cast<std::size_t>(glyph)]) continue;
        std::string d;
        for (int y = 0; y < cells.font.height; ++y) {
            for (int x = 0; x < cells.width;) {
                if (!cell_pixel(cells.font, static_cast<std::uint8_t>(glyph), x, y)) {
                    ++x;
                    continue;
                }
                int end = x + 1;
                while (end < cells.width && cell_pixel(cells.font, static_cast<std::uint8_t>(glyph), end, y)) ++end;
                append_box(d, x, y, end - x, 1);
                x = end;
            }
        }
        out += "<path id=\"g";
        append_hex2(out, static_cast<std::uint8_t>(glyph));
        out += "\" d=\"";
        out += d;
        out += "\"/>\n";
    }
    for (int colour = 0; colour < 16; ++colour) {
        bool any = false;
        for (int glyph = 0; glyph < 256; ++glyph) {
            const auto byte = static_cast<std::uint8_t>(glyph);
            const auto shown = static_cast<std::size_t>(glyph_key(byte, colour, false));
            const auto blinking = static_cast<std::size_t>(glyph_key(byte, colour, true));
            if (!used[shown] && !used[blinking]) continue;
            if (!any) {
                out += "<g fill=\"";
                append_colour(out, colour);
                out += "\">\n";
                any = true;
            }
            out += "<marker id=\"";
            append_marker_id(out, static_cast<std::uint8_t>(glyph), colour);
            out += "\" overflow=\"visible\" markerUnits=\"userSpaceOnUse\"><use href=\"#g";
            append_hex2(out, static_cast<std::uint8_t>(glyph));
            out += "\"/></marker>\n";
        }
        if (any) out += "</g>\n";
    }
    out += "</defs>\n";
}

// Where the glyphs of a band of rows stand: for each key the vertices of
// its path, each relative to the one before.
struct GlyphPlaces {
    std::vector<std::string> moves = std::vector<std::string>(glyph_keys);
    std::vector<long> last_x = std::vector<long>(glyph_keys), last_y = std::vector<long>(glyph_keys);
    std::vector<int> keys;  // those with vertices, as they came

    void add(int key, long x, long y) {
        std::string& d = moves[static_cast<std::size_t>(key)];
        if (d.empty()) {
            keys.push_back(key);
            d += 'm';
        } else {
            d += ' ';
            x -= last_x[static_cast<std::size_t>(key)];
            y -= last_y[static_cast<std::size_t>(key)];
        }
        last_x[static_cast<std::size_t>(key)] += x;
        last_y[static_cast<std::size_t>(key)] += y;
        append_signed(d, x);
        d += ' ';
        append_signed(d, y);
    }

    static void append_signed(std::string& d, long value) {
        if (value < 0) d += '-';
        append_decimal(d, value < 0 ? -value : value);
    }

    // Writes a path for each key, in key order, and forgets them.
    void append_paths(std::string& out) {
        std::sort(keys.begin(), keys.end());
        for (const int key : keys) {
            std::string& d = moves[static_cast<std::size_t>(key)];
            std::string marker = "url(#";
            append_marker_id(marker, static_cast<std::uint8_t>(key / 32), (key / 2) % 16);
            marker += ')';
            out += "<path";
            if (key % 2 == 1) out += " class=\"blink\"";
            out += " fill=\"none\" marker-start=\"";
            out += marker;
            out += "\" marker-mid=\"";
            out += marker;
            out += "\" marker-end=\"";
            out += marker;
            out += "\" d=\"";
            out += d;
            out += "\"/>\n";
            d.clear();
            last_x[static_cast<std::size_t>(key)] = last_y[static_cast<std::size_t>(key)] = 0;
        }
        keys.clear();
    }
};

// The rows whose glyphs one set of paths places: enough that a path holds
// many cells, few enough that what is held stays small.
constexpr int band_rows = 64;

// The row's glyphs as text, every cell a character: an invisible layer
// that selecting and copying read, each row as it stands.
void append_text_row(std::string& out, const DrawnCells& cells, int row) {
    out += "<text y=\"";
    append_decimal(out, static_cast<long>(row) * cells.font.height + cells.font.height * 4 / 5);
    out += "\" textLength=\"";
    append_decimal(out, cells.columns * cells.width);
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
    append_markup_text(escaped_name(look.shown_title()), out);
    out += "</title>\n";
    out += "<style>\n@keyframes blink { 50% { opacity: 0 } }\n.blink { animation: blink ";
    out += blink_animation();
    out += " }\n@media (prefers-reduced-motion: reduce) { .blink { animation: none } }\n"
           ".text text { white-space: pre }\n</style>\n";

    // Which glyphs set a pixel, and which glyph, colour and blink stand
    // somewhere.
    std::array<bool, 256> inked{};
    for (std::size_t glyph = 0; glyph < inked.size(); ++glyph)
        for (int y = 0; y < font.height && !inked[glyph]; ++y)
            for (int x = 0; x < cells.width; ++x)
                if (cell_pixel(font, static_cast<std::uint8_t>(glyph), x, y)) inked[glyph] = true;
    std::vector<bool> used(glyph_keys);
    for (int row = 0; row < cells.rows; ++row) {
        for (int column = 0; column < cells.columns; ++column) {
            const int key = drawn_key(cells, column, row, inked);
            if (key >= 0) used[static_cast<std::size_t>(key)] = true;
        }
    }
    append_glyph_definitions(out, cells, inked, used);
    sink.pass_on();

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
    GlyphPlaces places;
    for (int first = 0; first < cells.rows; first += band_rows) {
        for (int row = first; row < std::min(cells.rows, first + band_rows); ++row)
            for (int column = 0; column < cells.columns; ++column)
                if (const int key = drawn_key(cells, column, row, inked); key >= 0)
                    places.add(key, column * cells.width, static_cast<long>(row) * font.height);
        places.append_paths(out);
        sink.pass_on();
    }
    out += "</g>\n";

    out += "<g class=\"text\" fill-opacity=\"0\" font-family=\"monospace\" font-size=\"";
    append_decimal(out, font.height);
    out += "\" xml:space=\"preserve\">\n";
    for (int row = 0; row < cells.rows; ++row) {
        append_text_row(out, cells, row);
        sink.pass_on();
    }
    out += "</g>\n</svg>\n";
}

}  // namespace varnook
