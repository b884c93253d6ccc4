/*
 * Turns text from outside into a form that can be shown. escaped_name walks the bytes once:
 * printable ASCII is copied, and a byte from 0x80 up goes through utf8_length, whose code point
 * decides whether the sequence is copied whole or, when is_format_character finds it in the table,
 * spelled out. Whatever is left falls to the escape for single bytes.
 */
#include "process/escaped_name.h"

namespace varnook {
namespace {

// The invisible format characters: Unicode's category Cf (15.1), and the
// line and paragraph separators, first and last of each range.
constexpr char32_t format_characters[][2] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool is_format_character(char32_t code) {
    for (const auto& range : format_characters) {
        if (code >= range[0] && code <= range[1]) return true;
    }
    return false;
}

}  // namespace

std::size_t utf8_length(const unsigned char* text, std::size_t left, char32_t& code) {
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        code = lead;
        return left > 0 ? 1 : 0;
    }
    // C0 and C1 get 0 because they could only start overlong forms, and continuation bytes get 0
    // too; F5 and above come out as 3 here and are refused on the next line.
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF5 || length == 0 || length > left) return 0;
    // Keeps the lead's payload bits: for E2 80 8B the length is 3 and the mask 0x0F, so the code
    // grows from 2 to 0x80 to 0x200B.
    code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (text[i] & 0x3F);
    }
    // Indexed by length: E0 80 80 decodes to 0, below the 0x800 that three bytes must reach, and
    // is refused as overlong.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string escaped_name(std::string_view name) {
    const auto* text = reinterpret_cast<const unsigned char*>(name.data());
    std::string shown;
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char byte = text[i];
        char32_t code = 0;
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += static_cast<char>(byte);
            ++i;
        } else if (std::size_t length = byte >= 0x80 ? utf8_length(text + i, name.size() - i, code) : 0;
                   length > 0 && code >= 0xA0) {  // C1 controls are escaped
            if (is_format_character(code)) {
                shown += "\\u{";
                const int digits = code > 0xFFFF ? 5 : 4;
                for (int digit = digits - 1; digit >= 0; --digit) shown += hex_digit(code >> (4 * digit));
                shown += '}';
            } else {
                shown.append(name.substr(i, length));
            }
            i += length;
        } else {
            // Takes one byte only, so the rest of a refused sequence is examined afresh: C2 85
            // (U+0085) becomes \xc2\x85.
            shown += "\\x";
            append_hex_byte(shown, byte);
            ++i;
        }
    }
    return shown;
}

}  // namespace varnook
