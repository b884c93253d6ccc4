/*
 * Builds a palette PNG from a canvas drawn in a bitmap font, from the signature to the IEND chunk.
 * append_png writes the head, then add_png_picture feeds the rows to one PngImageData, which
 * appends to the same string. There are two routes for the rows: cells packed straight into 4-bit
 * rows, or finished pixel rows taken from PictureRows. Both hand over complete PNG rows, filter
 * byte first, in order from the top. The depth in the header and the packing of the rows must
 * agree, so a change to png_bit_depth also touches the row code.
 */
#include "convert/formats/png.h"

#include <algorithm>

#include "console/palette.h"

namespace varnook {

std::string png_pc_palette() {
    std::string data;
    for (const Rgb& colour : pc_palette) {
        data += static_cast<char>(colour.red);
        data += static_cast<char>(colour.green);
        data += static_cast<char>(colour.blue);
    }
    return data;
}

// Four bits reach palette indices 0 to 15, so the extra transparent colour needs the next depth a
// PNG palette image can have.
int png_bit_depth(const PictureOptions& options) { return options.transparent ? 8 : 4; }

// The transparent colour is black under its alpha of 0, for decoders that
// show no transparency.
void append_png_head(std::string& out, PictureSize size, const PictureOptions& options) {
    append_png_chunk(out, "IHDR",
                     png_palette_header(static_cast<std::uint32_t>(size.width),
                                        static_cast<std::uint32_t>(size.height), png_bit_depth(options)));
    if (!options.transparent) {
        append_png_chunk(out, "PLTE", png_pc_palette());
        return;
    }
    std::string palette = png_pc_palette();
    palette.append(3, '\0');
    append_png_chunk(out, "PLTE", palette);
    // tRNS holds one alpha byte for each palette entry, in palette order. The 0 therefore lands on
    // transparent_index only, which must be the index of the black entry added to the palette
    // above.
    std::string alpha(transparent_index, '\xFF');
    alpha += '\0';
    append_png_chunk(out, "tRNS", alpha);
}

// One filter byte, then two pixels to a byte, rounded up. Five cells of 9 pixels make 45 pixels,
// which take 23 bytes, so the row is 24 bytes long.
std::size_t png_row_bytes(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, int columns) {
    const int drawn = columns < 0 ? canvas.drawn_columns() : columns;
    return 1 + (static_cast<std::size_t>(drawn) * static_cast<std::size_t>(cell_width(font, options)) + 1) / 2;
}

// Without stretching or scaling no pixel row is repeated, and an opaque picture fits the 4-bit
// pixels that draw_png_cell_row packs.
bool draws_cell_rows(const BitmapFont&, const PictureOptions& options) {
    return options.aspect == PixelAspect::square && options.scale == 1 && !options.transparent;
}

// Fonts of even width without the ninth column put every cell on a byte
// boundary: each pair of glyph bits becomes one byte through a table of the
// cell's two colours. Other cells go through one byte a pixel.
void draw_png_cell_row(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, int row,
                       std::vector<std::uint8_t>& scratch, std::vector<std::uint8_t>& rows, int first_column,
                       int columns) {
    // A negative count means up to the last drawn column, not that many cells from first_column:
    // from column 3 of 80 it covers 77 cells.
    const int end = columns < 0 ? canvas.drawn_columns() : first_column + columns;
    const std::size_t row_bytes = png_row_bytes(canvas, font, options, end - first_column);
    const auto width = static_cast<std::size_t>(end - first_column) * static_cast<std::size_t>(cell_width(font, options));
    const auto height = static_cast<std::size_t>(font.height);
    // The buffer is reused, and resize does not clear what an earlier cell row left in it. The
    // branches below must write every pixel byte, and the last loop every filter byte.
    rows.resize(row_bytes * height);
    if (font.width % 2 == 0 && !options.ninth_column && !canvas.empty()) {
        const std::size_t cell_bytes = static_cast<std::size_t>(font.width) / 2;
        const bool hidden = options.blink == BlinkPhase::hidden;
        for (int column = first_column; column < end; ++column) {
            const ScreenCell cell = canvas.cell(column, row);
            const CellColours colours = colours_of(cell.attribute, options.ice);
            const auto bg = static_cast<std::uint8_t>(colours.background);
            // In the hidden phase a blinking cell draws its glyph in the background colour, which
            // leaves only the background.
            const auto fg = hidden && colours.blink ? bg : static_cast<std::uint8_t>(colours.foreground);
            // Indexed by two neighbouring glyph bits, the left pixel in the high bit and in the
            // high half of the byte. With background 1 and foreground 15 the entries are 0x11,
            // 0x1F, 0xF1 and 0xFF.
            const std::uint8_t pair[4] = {static_cast<std::uint8_t>(bg << 4 | bg), static_cast<std::uint8_t>(bg << 4 | fg),
                                          static_cast<std::uint8_t>(fg << 4 | bg), static_cast<std::uint8_t>(fg << 4 | fg)};
            // Glyphs lie one after another in the font, height times row_bytes apart: with 16 rows
            // of one byte, character 65 starts at byte 1040.
            const std::uint8_t* bits =
                &font.bits[static_cast<std::size_t>(cell.character) * height * static_cast<std::size_t>(font.row_bytes)];
            std::uint8_t* to = rows.data() + 1 + static_cast<std::size_t>(column - first_column) * cell_bytes;
            // The highest bit is the leftmost pixel. At x = 2 the shift is 4 and picks bits 5 and
            // 4; at x = 8 it starts again at 6 in the next byte of the glyph row.
            for (std::size_t y = 0; y < height; ++y, to += row_bytes, bits += font.row_bytes)
                for (int x = 0; x < font.width; x += 2) to[x / 2] = pair[(bits[x >> 3] >> (6 - (x & 7))) & 3];
        }
    } else {
        const std::size_t stride = width + 1;  // one spare pixel pads an odd width
        // Cleared for each cell row so that the spare pixel is 0. With a width of 45 the last pair
        // reads pixels 44 and 45, and the second of them is that spare one.
        scratch.assign(stride * height, 0);
        draw_cell_row(canvas, font, options, row, scratch.data(), stride, first_column, end - first_column);
        for (std::size_t y = 0; y < height; ++y) {
            const std::uint8_t* from = scratch.data() + y * stride;
            std::uint8_t* to = rows.data() + y * row_bytes + 1;
            for (std::size_t x = 0; x < width; x += 2) *to++ = static_cast<std::uint8_t>(from[x] << 4 | from[x + 1]);
        }
    }
    for (std::size_t y = 0; y < height; ++y) rows[y * row_bytes] = 0;  // filter: none
}

void add_png_cell_rows(PngImageData& data, const Canvas& canvas, const BitmapFont& font, const PictureOptions& options,
                       int first_row, int rows, int first_column, int columns) {
    // Both buffers live outside the loop so that their room is kept from one cell row to the next.
    std::vector<std::uint8_t> scratch;
    std::vector<std::uint8_t> drawn;
    for (int row = first_row; row < first_row + rows; ++row) {
        draw_png_cell_row(canvas, font, options, row, scratch, drawn, first_column, columns);
        data.add(drawn.data(), drawn.size());
    }
}

// A row that repeats the one above it (the aspect's and the scale's) is
// written with the filter "up": all zeros, which costs the compressor next
// to nothing, where the row itself would have to be matched a row back.
void add_png_rows(PngImageData& data, PictureRows& rows, PixelRect rect, int bit_depth) {
    const auto width = static_cast<std::size_t>(rect.width);
    const std::size_t row_bytes = 1 + (bit_depth == 8 ? width : (width + 1) / 2);
    std::vector<std::uint8_t> packed(row_bytes, 0);
    std::vector<std::uint8_t> up(row_bytes, 0);
    up[0] = 2;  // filter: up
    for (int y = 0; y < rect.height; ++y) {
        // next() comes first, because repeated() is asked about the row just fetched. A repeated
        // row is still fetched, only not packed.
        const std::uint8_t* from = rows.next();
        if (rows.repeated()) {
            data.add(up.data(), up.size());
            continue;
        }
        std::uint8_t* to = packed.data() + 1;
        if (bit_depth == 8) {
            std::copy_n(from, width, to);
        } else {
            // Stops before a lone last pixel so that nothing is read past the row. With a width of
            // 5 the pairs are 0-1 and 2-3, and pixel 4 goes alone into the high half of the last
            // byte.
            for (std::size_t x = 0; x + 1 < width; x += 2) *to++ = static_cast<std::uint8_t>(from[x] << 4 | from[x + 1]);
            if (width % 2 != 0) *to = static_cast<std::uint8_t>(from[width - 1] << 4);
        }
        data.add(packed.data(), packed.size());
    }
}

// An unstretched, unscaled, opaque picture is drawn a cell row at a time
// into PNG rows; any other goes through its pixel rows.
void add_png_picture(PngImageData& data, const Canvas& canvas, const BitmapFont& font, const PictureOptions& options) {
    const PictureSize size = picture_size(canvas, font, options);
    if (draws_cell_rows(font, options)) {
        add_png_cell_rows(data, canvas, font, options, 0, canvas.drawn_rows(), 0, canvas.drawn_columns());
        return;
    }
    const PixelRect whole{0, 0, size.width, size.height};
    PictureRows rows(canvas, font, options, whole);
    add_png_rows(data, rows, whole, png_bit_depth(options));
}

// PNG fixes the order of the chunks: IHDR first, the palette and its alpha before the image data,
// IEND last.
void append_png(const Canvas& canvas, const BitmapFont& font, const PictureOptions& options, std::string& out) {
    out.append(png_signature);
    append_png_head(out, picture_size(canvas, font, options), options);
    {
        // The block ends the life of the compressor, after finish(), before IEND is appended to
        // the string it writes to.
        PngImageData data(out, "IDAT");
        add_png_picture(data, canvas, font, options);
        data.finish();
    }
    append_png_chunk(out, "IEND", {});
}

// look.font must point to a font, as it is dereferenced here. The finished picture stays in the
// sink's buffer, with no pass_on() on the way.
void write_png(const Canvas& canvas, const Look& look, OutputSink& sink) {
    append_png(canvas, *look.font, look.picture(), sink.bytes());
}

}  // namespace varnook
