#include "console/glyphs.h"

#include <array>

namespace varnook {
namespace {

// Code page 437 as UTF-8, with the blanks (0, 32, 255) as a plain space.
constexpr std::string_view utf8_glyphs[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 00-0F
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 10-1F
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",  // 20-2F
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",  // 30-3F
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",  // 40-4F
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 50-5F
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",  // 60-6F
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",  // 70-7F
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 80-8F
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 90-9F
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // A0-AF
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // B0-BF
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // C0-CF
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // D0-DF
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // E0-EF
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",  // F0-FF
};

// The ASCII stand-ins: printable ASCII as itself, blanks as a space, the rest '?'.
constexpr std::array<char, 256> ascii_glyphs = [] {
    std::array<char, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        if (glyph_is_blank(static_cast<std::uint8_t>(byte))) table[byte] = ' ';
        else if (byte > ' ' && byte < 0x7F) table[byte] = static_cast<char>(byte);
        else table[byte] = '?';
    }
    return table;
}();

// Code page 437 as its own bytes; the bytes a terminal acts on as the
// nearest glyph it shows.
constexpr std::array<std::uint8_t, 256> cp437_bytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) table[byte] = static_cast<std::uint8_t>(byte);
    table[0x00] = ' ';   // blank
    table[0x07] = 0xF9;  // bullet: bullet operator
    table[0x08] = 0xDB;  // inverse bullet: full block
    table[0x09] = 'o';   // white circle
    table[0x0A] = 0xDB;  // inverse white circle: full block
    table[0x0B] = 0xE5;  // male sign: sigma, a ring with a stroke
    table[0x0C] = '+';   // female sign
    table[0x0D] = 0xEB;  // eighth note: delta, a head with a stem
    table[0x0E] = 0xEB;  // beamed notes: the same
    table[0x0F] = '*';   // sun
    table[0x1A] = 0x10;  // right arrow: right-pointing pointer
    table[0x1B] = 0x11;  // left arrow: left-pointing pointer
    table[0x7F] = 0x1E;  // house: up-pointing triangle
    table[0xFF] = ' ';   // no-break space: space
    return table;
}();

constexpr bool no_substitute_is_acted_on() {
    for (const std::uint8_t byte : cp437_bytes)
        if (cp437_acted_on(byte)) return false;
    return true;
}
static_assert(no_substitute_is_acted_on());

}  // namespace

std::uint8_t cp437_byte(std::uint8_t byte) { return cp437_bytes[byte]; }

// Looks the byte up in the set's table.
std::string_view glyph_bytes(std::uint8_t byte, GlyphSet set) {
    if (set == GlyphSet::ascii) return std::string_view(&ascii_glyphs[byte], 1);
    if (set == GlyphSet::cp437) return std::string_view(reinterpret_cast<const char*>(&cp437_bytes[byte]), 1);
    return utf8_glyphs[byte];
}

// Folds the bytes that share a glyph onto one of them.
std::uint8_t glyph_representative(std::uint8_t byte, GlyphSet set) {
    if (glyph_is_blank(byte)) return ' ';
    if (set == GlyphSet::ascii) return static_cast<std::uint8_t>(ascii_glyphs[byte]);
    if (set == GlyphSet::cp437) return cp437_bytes[byte];
    return byte;
}

}  // namespace varnook
