/*
 * Parses the words, codeset names and sizes that decide how the display is set up. Text it does
 * not recognise gives nullopt, or ASCII glyphs for a codeset, and the caller picks the fallback.
 */
#include "terminal/display_choice.h"

#include <cctype>
#include <string>

namespace varnook {
namespace {

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts are needed because toupper is undefined for a negative char, which a byte
        // above 127 can be.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

std::optional<GlyphSet> parse_charset(std::string_view text) {
    if (text == "utf8") return GlyphSet::utf8;
    if (text == "cp437") return GlyphSet::cp437;
    if (text == "ascii") return GlyphSet::ascii;
    return std::nullopt;
}

std::optional<DisplayChoice> parse_display_choice(std::string_view text) {
    if (text == "stdout") return DisplayChoice::standard_output;
    if (text == "tty") return DisplayChoice::terminal;
    return std::nullopt;
}

GlyphSet glyphs_for_codeset(std::string_view codeset) {
    if (codeset == "UTF-8") return GlyphSet::utf8;
    for (const std::string_view alias : {"IBM437", "CP437", "437", "CSPC8CODEPAGE437"}) {
        if (same_letters(codeset, alias)) return GlyphSet::cp437;
    }
    return GlyphSet::ascii;
}

std::optional<ScreenSize> size_from_columns_and_lines(const char* columns, const char* lines) {
    // Tested first because a std::string cannot be built from a null pointer; "80" and "25" then
    // become "80x25".
    if (columns == nullptr || lines == nullptr) return std::nullopt;
    return parse_screen_size(std::string(columns) + "x" + lines);
}

}  // namespace varnook
