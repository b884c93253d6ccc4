#include "convert/formats/ans.h"

#include <array>
#include <string>

#include "console/console.h"
#include "console/decimal.h"
#include "console/glyphs.h"
#include "console/palette.h"
#include "convert/formats/sauce.h"

namespace varnook {
namespace {

bool trailing_blank(const ScreenCell& cell) {
    return glyph_is_blank(cell.character) && cell.attribute == start_up_attribute;
}

constexpr std::array<std::uint8_t, 256> ans_bytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) table[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(byte);
    table[0] = ' ';     // NUL, dropped by many readers: blank
    table[7] = 0xF9;    // bullet: bullet operator
    table[8] = 0xDB;    // inverse bullet: full block
    table[9] = 'o';     // white circle
    table[10] = 0xDB;   // inverse white circle: full block
    table[12] = '+';    // female sign (form feed)
    table[13] = 14;     // eighth note: beamed notes
    table[26] = 16;     // right arrow: right-pointing pointer
    table[27] = 17;     // left arrow: left-pointing pointer
    return table;
}();

}  // namespace

std::uint8_t ans_byte(std::uint8_t character) { return ans_bytes[character]; }

void write_ans(const Canvas& canvas, const Look& look, OutputSink& sink) {
    std::string& out = sink.bytes();
    // The reader's pen: colours 0-7, bright (SGR 1) and blink (SGR 5, a
    // bright background to a reader in iCE mode).
    struct Pen {
        int foreground = 7;
        int background = 0;
        bool bright = false;
        bool blink = false;
        bool operator==(const Pen&) const = default;
    };
    const std::size_t start = out.size();
    out += "\x1b[0m";
    Pen pen;
    bool after_full_row = false;
    for (int row = 0; row < canvas.rows; ++row) {
        int length = canvas.columns;
        while (length > 0 && trailing_blank(canvas.cell(length - 1, row))) --length;
        if (length == 0 && after_full_row) {
            // A reader that wraps only when the next character comes must
            // still see the row that the full one ended.
            if (!(pen == Pen{})) {
                out += "\x1b[0m";
                pen = Pen{};
            }
            out += ' ';
        }
        for (int column = 0; column < length; ++column) {
            const ScreenCell& cell = canvas.cell(column, row);
            const int value = cell.attribute.value;
            Pen want{value & 7, (value >> 4) & 7, (value & 8) != 0, (value & 0x80) != 0};
            if (!(want == pen)) {
                out += "\x1b[";
                const bool reset = (pen.bright && !want.bright) || (pen.blink && !want.blink);
                bool first = true;
                auto parameter = [&](int number) {
                    if (!first) out += ';';
                    append_decimal(out, number);
                    first = false;
                };
                if (reset) {
                    parameter(0);
                    pen = Pen{};
                }
                if (want.bright && !pen.bright) parameter(1);
                if (want.blink && !pen.blink) parameter(5);
                if (want.foreground != pen.foreground) parameter(30 + ansi_colour(want.foreground));
                if (want.background != pen.background) parameter(40 + ansi_colour(want.background));
                out += 'm';
                pen = want;
            }
            out += static_cast<char>(ans_bytes[cell.character]);
        }
        after_full_row = length == canvas.columns;
        if (!after_full_row) {
            if (!(pen == Pen{})) {
                out += "\x1b[0m";
                pen = Pen{};
            }
            out += "\r\n";
        }
    }
    if (!(pen == Pen{})) out += "\x1b[0m";
    SauceFields fields = look.record;
    // The non-blink flag says how the colours were written: iCE or blink.
    fields.flags = static_cast<std::uint8_t>((fields.flags & ~sauce_non_blink) | (look.ice ? sauce_non_blink : 0));
    fields.columns = canvas.columns;
    fields.rows = canvas.rows;
    fields.file_size = static_cast<std::uint32_t>(out.size() - start);
    append_sauce(fields, out);
}

}  // namespace varnook
