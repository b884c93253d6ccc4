/*
 * Draws a canvas as text for a terminal, with SGR escape sequences for the colours. The output
 * grows once to a worst-case size, is filled through a raw pointer and is then cut to the length
 * used. Within a row the code remembers the colours last sent and sends just what changes. That
 * memory is dropped at the start of a row, and a row with content ends in a reset, so no colour
 * crosses a line feed.
 */
#include "convert/formats/utf8.h"

#include <array>
#include <cstring>
#include <string>

#include "console/decimal.h"
#include "console/glyphs.h"
#include "console/palette.h"
#include "convert/formats/text.h"

namespace varnook {
namespace {

// The SGR parameters that set a colour, each starting with ';'.
void append_colour(std::string& out, int pc, bool background, ColourDepth depth) {
    switch (depth) {
    case ColourDepth::direct: {
        const Rgb rgb = pc_palette[static_cast<std::size_t>(pc)];
        out += background ? ";48;2;" : ";38;2;";
        append_decimal(out, rgb.red);
        out += ';';
        append_decimal(out, rgb.green);
        out += ';';
        append_decimal(out, rgb.blue);
        break;
    }
    case ColourDepth::indexed256:
        out += background ? ";48;5;" : ";38;5;";
        append_decimal(out, nearest_of_256(pc));
        break;
    case ColourDepth::named16: {
        const int ansi = ansi_colour(pc);
        // The bright half has its own code range: colour 12 as a foreground is 90 + 4 = 94, colour
        // 4 as a background 40 + 4 = 44.
        const int base = ansi >= 8 ? (background ? 100 : 90) : (background ? 40 : 30);
        out += ';';
        append_decimal(out, base + (ansi & 7));
        break;
    }
    }
}

}  // namespace

// Compares squared RGB distances over the colour cube and the grey ramp. The comparison is strict,
// so on a tie the lower index stays. `pc` indexes the palette unchecked.
int nearest_of_256(int pc) {
    const Rgb want = pc_palette[static_cast<std::size_t>(pc)];
    static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
    int best = 16;
    long best_distance = -1;
    for (int index = 16; index < 256; ++index) {
        int r, g, b;
        if (index < 232) {
            // The cube counts blue fastest: index 110 is 94 in the cube, so its levels are 2, 3
            // and 4, which is 135, 175, 215.
            const int cube = index - 16;
            r = levels[cube / 36];
            g = levels[(cube / 6) % 6];
            b = levels[cube % 6];
        } else {
            r = g = b = 8 + 10 * (index - 232);
        }
        const long distance = (r - want.red) * (r - want.red) + (g - want.green) * (g - want.green) +
                              (b - want.blue) * (b - want.blue);
        if (best_distance < 0 || distance < best_distance) {
            best_distance = distance;
            best = index;
        }
    }
    return best;
}

void write_utf8(const Canvas& canvas, const Look& look, OutputSink& sink) {
    std::string& out = sink.bytes();
    static const PieceTable glyphs = piece_table([](std::uint8_t byte) { return glyph_bytes(byte, GlyphSet::utf8); });
    constexpr std::string_view row_end = "\x1b[0m\n";
    // The longest selection: ESC [ 0 ; 38;2;RRR;GGG;BBB ; 48;2;RRR;GGG;BBB ; 5 m.
    constexpr std::size_t longest_selection = 48;
    const std::size_t runs = attribute_runs(canvas);
    const std::size_t start = out.size();
    // The writes below have no bounds check, so this sum must cover the worst case. A row's first
    // cell always sends a selection, even when it repeats the colours of the row above, so the
    // runs have to count it.
    out.resize(start + canvas.cells.size() * glyphs.longest + runs * longest_selection +
               static_cast<std::size_t>(canvas.rows) * row_end.size() + sizeof(Piece::bytes));
    char* at = out.data() + start;
    std::string parameters;
    for (int row = 0; row < canvas.rows; ++row) {
        const ScreenCell* cells = &canvas.cell(0, row);
        bool known = false;  // after the reset, the terminal's own colours
        CellColours pen;
        CellAttribute last{};
        const int length = written_length(canvas, row);
        for (int column = 0; column < length; ++column) {
            const CellAttribute attribute = cells[column].attribute;
            if (!known || attribute != last) {
                const CellColours colours = colours_of(attribute, look.ice);
                // No code sent here ends blink alone, so leaving it takes a full reset, after
                // which the foreground and any background of its own are sent again.
                const bool reset = !known || (pen.blink && !colours.blink);
                // The terminal's own background is what the reset leaves.
                const bool own_background = look.default_background && colours.background == 0;
                parameters.assign(reset ? ";0" : "");
                if (reset || colours.foreground != pen.foreground)
                    append_colour(parameters, colours.foreground, false, look.colours);
                // After a reset the terminal's own background is already in force; without one,
                // going back to it needs the 49.
                if (reset ? !own_background : colours.background != pen.background) {
                    if (own_background) parameters += ";49";
                    else append_colour(parameters, colours.background, true, look.colours);
                }
                if (colours.blink && (reset || !pen.blink)) parameters += ";5";
                // Nothing is sent when the new attribute gives the colours already set: an empty
                // selection, ESC [ m, would be a reset. The copy skips the leading ';', so ";0;97"
                // goes out as "0;97".
                if (parameters.size() > 1) {
                    *at++ = '\x1b';
                    *at++ = '[';
                    std::memcpy(at, parameters.data() + 1, parameters.size() - 1);
                    at += parameters.size() - 1;
                    *at++ = 'm';
                }
                pen = colours;
                last = attribute;
                known = true;
            }
            at = put_piece(at, glyphs[cells[column].character]);
        }
        // An empty row has sent no selection, so it needs no reset.
        if (length == 0) {
            *at++ = '\n';
            continue;
        }
        std::memcpy(at, row_end.data(), row_end.size());
        at += row_end.size();
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
}

}  // namespace varnook
