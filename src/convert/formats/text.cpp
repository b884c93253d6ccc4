/*
 * Converts text between CP437 and UTF-8, escapes it for markup, writes colours and blink timing
 * for CSS, and measures canvas rows. Both conversions rest on glyph_bytes: one appends its result
 * for each byte, the other looks characters up in a map made by inverting it. That map is the one
 * state kept, built on first use and not changed afterwards.
 */
#include "convert/formats/text.h"

#include <string>
#include <unordered_map>

#include "console/glyphs.h"
#include "process/escaped_name.h"

namespace varnook {
namespace {

// The byte of every UTF-8 glyph, for the way back to CP437.
const std::unordered_map<std::string_view, std::uint8_t>& byte_of_glyph() {
    static const auto table = [] {
        std::unordered_map<std::string_view, std::uint8_t> map;
        // Counting down makes the lowest byte win where several share a glyph, as later
        // assignments overwrite earlier ones. The keys are views, so the glyphs' bytes must
        // outlive the map.
        for (int byte = 255; byte >= 0; --byte) {
            map[glyph_bytes(static_cast<std::uint8_t>(byte), GlyphSet::utf8)] = static_cast<std::uint8_t>(byte);
        }
        // Set last, so that a space comes back as 0x20 even if a lower byte has the same glyph.
        map[" "] = ' ';
        return map;
    }();
    return table;
}

}  // namespace

std::string cp437_to_utf8(std::string_view text) {
    std::string utf8;
    for (const char byte : text) utf8 += glyph_bytes(static_cast<std::uint8_t>(byte), GlyphSet::utf8);
    return utf8;
}

std::string utf8_to_cp437(std::string_view text) {
    const auto& table = byte_of_glyph();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::string cp437;
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = utf8_length(bytes + i, text.size() - i, code);
        if (length == 0) {
            cp437 += '?';
            ++i;
            continue;
        }
        const auto found = table.find(text.substr(i, length));
        // U+0000 is not counted as a control here and is left to the lookup.
        const bool control = code < 0x20 ? code != 0 : code == 0x7F;
        cp437 += found != table.end() && !control ? static_cast<char>(found->second) : '?';
        i += length;
    }
    return cp437;
}

void append_markup_text(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            if (c == '\xEF' && i + 2 < text.size() && text[i + 1] == '\xBF' &&
                (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
                out += "\xEF\xBF\xBD";
                i += 2;
            } else {
                out += c;
            }
            break;
        }
    }
}

void append_hex_colour(std::string& out, const Rgb& rgb, bool upper) {
    out += '#';
    for (const std::uint8_t part : {rgb.red, rgb.green, rgb.blue}) append_hex_byte(out, part, upper);
}

std::string blink_animation() {
    // Milliseconds as seconds, without trailing zeros: 920 as "0.92s".
    const unsigned cycle_ms = 2 * blink_phase_ms;
    // Adding 1000 and dropping the first digit keeps leading zeros: a remainder of 50 becomes
    // 1050, then "050".
    std::string seconds = std::to_string(cycle_ms / 1000) + "." + std::to_string(1000 + cycle_ms % 1000).substr(1);
    while (seconds.back() == '0') seconds.pop_back();
    if (seconds.back() == '.') seconds.pop_back();
    return seconds + "s step-end " + std::to_string(web_blink_cycles);
}

// Scans back from the right edge, so blanks left of a written cell count and a wholly blank row
// gives 0.
int written_length(const Canvas& canvas, int row) {
    const ScreenCell* cells = &canvas.cell(0, row);
    int length = canvas.columns;
    while (length > 0 && blank_in_start_up_colours(cells[length - 1])) --length;
    return length;
}

std::size_t attribute_runs(const Canvas& canvas) {
    std::size_t runs = 0;
    for (int row = 0; row < canvas.rows; ++row) {
        const ScreenCell* cells = &canvas.cell(0, row);
        for (int column = 0; column < canvas.columns; ++column) {
            // Column 0 is tested first, so no cell before the row is read. Rows with attributes 7
            // 7 4 and 4 4 4 count 2 + 1 = 3 runs.
            runs += column == 0 || cells[column].attribute != cells[column - 1].attribute ? 1 : 0;
        }
    }
    return runs;
}

}  // namespace varnook
