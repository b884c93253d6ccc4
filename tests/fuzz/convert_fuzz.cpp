// The converter over fuzz bytes: the model run drawn as any canvas at any
// size, then written as utf8, ans and html. Checked: the canvases' sizes and
// cap; utf8 is valid UTF-8 whose only controls are SGR sequences and line
// feeds; ans has no byte an ANSI reader acts on but its own SGR sequences and
// CR LF, and a record that gives the size; html has no markup but its own
// spans and every row as many characters wide as the canvas.
//
// Input: columns - 1, rows - 1, options, the cap, then the file. Options:
// bits 0-1 the canvas (screen, page, all, all split), bit 2 --unix-lines,
// bit 3 --ice, bits 4-5 the utf8 colours.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/canvas/pages.h"
#include "convert/canvas/source.h"
#include "convert/formats/ans.h"
#include "convert/formats/html.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"
#include "convert/formats/sauce.h"
#include "convert/formats/utf8.h"
#include "fuzz_input.h"

namespace varnook::fuzz {
namespace {

// The length of the valid UTF-8 sequence at `text`, or 0.
std::size_t utf8_length(std::string_view text, std::size_t at, char32_t& code) {
    // Callers must look at the returned length before `code`, which may hold a half-built value
    // when the result is 0.
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // The mask keeps the lead byte's payload: 1Fh for two bytes, 0Fh for three, 07h for four. For
    // C3 A9 that is 3, then (3 << 6) | 29h = E9h.
    code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // The smallest code that needs each length, indexed by the length. E0 80 AF would decode to
    // 2Fh, which is below 800h, so this overlong form is refused. Surrogates are refused on the
    // next line, as UTF-8 does not allow them.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Past an SGR sequence "ESC [ digits and semicolons m" at `at`, or npos.
std::size_t past_sgr(std::string_view text, std::size_t at) {
    // Takes for granted that `at` is on the escape byte. A private sequence such as ESC [ ? 7 l
    // gives npos, because '?' is neither a digit nor a semicolon; ESC [ m without digits passes.
    if (at + 1 >= text.size() || text[at + 1] != '[') return std::string_view::npos;
    std::size_t i = at + 2;
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == ';')) ++i;
    return i < text.size() && text[i] == 'm' ? i + 1 : std::string_view::npos;
}

void check_utf8(std::string_view text, const Canvas& canvas) {
    int lines = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\x1b') {
            i = past_sgr(text, i);
            if (i == std::string_view::npos) fail("utf8: an escape that is no SGR sequence");
            continue;
        }
        char32_t code = 0;
        const std::size_t length = utf8_length(text, i, code);
        if (length == 0) fail("utf8: not UTF-8");
        if (code == '\n') ++lines;
        else if (code < 0x20 || (code >= 0x7F && code < 0xA0)) fail("utf8: a control character");
        i += length;
    }
    // Line feeds are counted, so the last row must end with one too, and a canvas without rows
    // must have none.
    if (lines != canvas.rows) fail("utf8: not a line a row");
}

void check_ans(std::string_view text, const Canvas& canvas, bool ice) {
    // The tail is a SAUCE record of 128 bytes with the end-of-file byte 26 in front of it. It is
    // taken off first, since the loop below would refuse that byte.
    if (text.size() < 129) fail("ans: no record");
    const std::string_view body = text.substr(0, text.size() - 129);
    for (std::size_t i = 0; i < body.size();) {
        const auto byte = static_cast<unsigned char>(body[i]);
        // Has to come before the SGR test, which would refuse the '?' in these two sequences.
        if (byte == 0x1B && (body.substr(i, 5) == "\x1b[?7l" || body.substr(i, 5) == "\x1b[?7h")) {
            i += 5;  // the wrap off around the bottom-right cell of a full last row
            continue;
        }
        if (byte == 0x1B) {
            i = past_sgr(body, i);
            if (i == std::string_view::npos) fail("ans: an escape that is no SGR sequence");
            continue;
        }
        // CR is dealt with before the range check below, which includes 13. A line feed on its own
        // has no such way out and fails there.
        if (byte == '\r') {
            if (i + 1 >= body.size() || body[i + 1] != '\n') fail("ans: CR without LF");
            i += 2;
            continue;
        }
        // The other codes below 32 are let through, because in code page 437 they are characters
        // to be drawn.
        if (byte == 0 || (byte >= 7 && byte <= 15) || byte == 26 || byte == 27 || byte == 127 || byte == 255) {
            fail("ans: a byte a reader acts on");
        }
        ++i;
    }
    const auto* tail = reinterpret_cast<const std::uint8_t*>(text.data());
    const SauceSplit split = split_sauce({tail, text.size()}, text.size());
    // The size that comes back must be that of the body, which proves that the record and its end
    // byte take exactly 129 bytes and that no cell data was counted as part of them.
    if (!split.record || split.data_size != body.size()) fail("ans: the record does not read back");
    // The record's field has 16 bits, so a taller canvas is expected to be given as FFFFh.
    if (split.record->width() != canvas.columns || split.record->tinfo2 != std::min(canvas.rows, 0xFFFF) ||
        split.record->non_blink() != ice) {
        fail("ans: the record's size or flags");
    }
}

void check_html(std::string_view page, const Canvas& canvas) {
    // The attributes after the class are left open; the text starts after the '>' that closes this
    // tag. The last </pre> is taken as the end, so an earlier one that leaked out of the cells
    // stays inside and fails as foreign markup.
    const std::size_t open = page.find("<pre class=\"vn\"");
    const std::size_t start = open == std::string_view::npos ? open : page.find('>', open);
    const std::size_t end = page.rfind("</pre>");
    if (start == std::string_view::npos || end == std::string_view::npos || end < start) fail("html: no <pre>");
    const std::string_view pre = page.substr(start + 1, end - start - 1);
    int row = 0;
    int width = 0;
    for (std::size_t i = 0; i < pre.size();) {
        if (pre[i] == '<') {
            const std::size_t close = pre.find('>', i);
            if (close == std::string_view::npos) fail("html: an unclosed tag");
            const std::string_view tag = pre.substr(i, close + 1 - i);
            // The tag ends at the first '>', and a second '<', a quote ' or an '&' inside it is
            // refused, so text from the cells cannot hide in a class name.
            const bool span = tag == "</span>" ||
                              (tag.starts_with("<span class=\"") && tag.find_first_of("<'&", 1) == std::string_view::npos);
            if (!span) fail("html: markup other than the spans");
            i = close + 1;
            continue;
        }
        if (pre[i] == '>' || pre[i] == '"' || pre[i] == '\'') fail("html: a markup character unescaped");
        if (pre[i] == '&') {
            const std::size_t semicolon = pre.find(';', i);
            // Without a semicolon, semicolon + 1 wraps round to 0 and the length becomes huge.
            // substr then gives the rest of the text, which matches none of the five.
            const std::string_view entity = pre.substr(i, semicolon + 1 - i);
            if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;" && entity != "&#39;") {
                fail("html: an unknown character reference");
            }
            // A reference is several bytes long but shows as one character, so it counts as one
            // column.
            ++width;
            i = semicolon + 1;
            continue;
        }
        if (pre[i] == '\n') {
            if (width != canvas.columns) fail("html: a row of another width");
            ++row;
            width = 0;
            ++i;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = utf8_length(pre, i, code);
        // The length is tested first, as `code` means nothing when it is 0. The line feed, the one
        // control allowed, was taken above.
        if (length == 0 || code < 0x20 || (code >= 0x7F && code < 0xA0)) fail("html: a control or broken character");
        ++width;
        i += length;
    }
    if (row != canvas.rows) fail("html: not a line a row");
}

}  // namespace

void check_input(FuzzInput& input) {
    CanvasOptions options;
    // Adding 1 maps a byte to 1 to 256, so neither the size nor the cap is ever 0.
    options.columns = input.byte() + 1;
    options.rows = input.byte() + 1;
    const std::uint8_t choices = input.byte();
    options.max_rows = input.byte() + 1;
    // Values 2 and 3 both give the third kind, and 3 also turns on the split. The min keeps the
    // cast within the kinds the input format lists; the colour depth below is held to three values
    // in the same way.
    options.kind = static_cast<CanvasKind>(std::min(choices & 3, 2));
    options.split_pages = (choices & 3) == 3;
    const bool unix_lines = (choices & 4) != 0;
    const bool ice = (choices & 8) != 0;
    const ColourDepth depth = static_cast<ColourDepth>(std::min((choices >> 4) & 3, 2));
    const auto file = input.rest();

    ModelSource source(file.data(), file.size(), unix_lines);
    const CanvasResult result = draw_canvases(source, options);
    if (result.canvases.empty()) fail("no canvas");
    if (!options.split_pages && result.canvases.size() != 1) fail("more than one canvas");
    long rows = 0;
    for (const Canvas& canvas : result.canvases) {
        // The negative test stands before the casts, which would turn such a row count into a huge
        // size. Zero rows are allowed, with no cells.
        if (canvas.columns != options.columns || canvas.rows < 0 ||
            canvas.cells.size() != static_cast<std::size_t>(canvas.columns) * static_cast<std::size_t>(canvas.rows)) {
            fail("a canvas of the wrong size");
        }
        if (options.kind == CanvasKind::screen && canvas.rows != options.rows) fail("a screen of the wrong height");
        rows += canvas.rows;
    }
    // The cap is for the sum over all canvases, not for each one. A screen is left out because its
    // height is fixed by options.rows, which may well be above the cap.
    if (options.kind != CanvasKind::screen && (rows > options.max_rows || rows > result.rows_needed)) {
        fail("more rows than the cap or the need");
    }

    Look look;
    look.ice = ice;
    look.colours = depth;
    for (const Canvas& canvas : result.canvases) {
        std::string out;
        OutputSink sink(out);
        write_utf8(canvas, look, sink);
        check_utf8(out, canvas);
        // The sink stays bound to this one string, so it is emptied before each writer; otherwise
        // the next check would read the previous format's bytes as well.
        out.clear();
        write_ans(canvas, look, sink);
        check_ans(out, canvas, ice);
        out.clear();
        write_html(canvas, look, sink);
        check_html(out, canvas);
    }
}

}  // namespace varnook::fuzz
