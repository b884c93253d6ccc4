#include "convert/formats/ans.h"

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/decimal.h"
#include "console/glyphs.h"
#include "console/palette.h"
#include "convert/formats/sauce.h"
#include "convert/formats/text.h"

namespace varnook {
namespace {

// The last cell of a full last row is written with the wrap off, so that a
// reader of the canvas's height never scrolls (a terminal that wraps at
// once would scroll at that cell).
constexpr std::string_view wrap_off = "\x1b[?7l";
constexpr std::string_view wrap_on = "\x1b[?7h";

}  // namespace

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
        const int length = written_length(canvas, row);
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
            const bool bottom_right = row == canvas.rows - 1 && column == canvas.columns - 1;
            if (bottom_right) out += wrap_off;
            out += static_cast<char>(cp437_byte(cell.character));
            if (bottom_right) out += wrap_on;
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
