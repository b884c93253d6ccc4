/*
 * Leads from UTF-8 text back to the screen byte it stands for. byte_of_glyph() searches an index
 * made by decoding the glyph of each of the 256 bytes with decode_utf8(). Failure is told by the
 * return value: 0 from the decoder, -1 from the search.
 */
#include "support/glyph_decoding.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

namespace varnook::testing {

// Decodes by the UTF-8 rules, refusing overlong forms and surrogates.
int decode_utf8(std::string_view text, char32_t& code_point) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    int length = 0;
    char32_t value = 0;
    // Leads 80 to BF are continuation bytes, and C0 and C1 could only begin overlong forms, so
    // these are refused.
    if (lead < 0x80) length = 1, value = lead;
    else if (lead >= 0xC2 && lead < 0xE0) length = 2, value = lead & 0x1F;
    else if (lead >= 0xE0 && lead < 0xF0) length = 3, value = lead & 0x0F;
    else if (lead >= 0xF0 && lead < 0xF5) length = 4, value = lead & 0x07;
    else return 0;
    // Text that is cut off gives 0 just like malformed text.
    if (text.size() < static_cast<std::size_t>(length)) return 0;
    for (int i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        // Each byte adds six bits: E2 96 88 goes from 2 to 96 and then to 2588, all in hex.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || (value >= 0xD800 && value < 0xE000))
        return 0;
    code_point = value;
    return length;
}

namespace {

// The glyph table inverted: code points below 0x80 looked up at once, the
// others in a sorted list.
struct GlyphIndex {
    std::array<int, 0x80> ascii;
    std::vector<std::pair<char32_t, int>> others;

    explicit GlyphIndex(GlyphSet glyphs) {
        ascii.fill(-1);
        std::map<char32_t, int> table;
        // Counting down means that where bytes share a code point, the entry of the lowest is
        // written last and stays.
        for (int byte = 255; byte >= 0; --byte) {
            char32_t decoded = 0;
            if (decode_utf8(glyph_bytes(static_cast<std::uint8_t>(byte), glyphs), decoded) > 0)
                table[decoded] = glyph_representative(static_cast<std::uint8_t>(byte), glyphs);
        }
        // The map runs in ascending order, which leaves the list sorted as find() needs it.
        for (const auto& [code_point, byte] : table) {
            if (code_point < 0x80) ascii[code_point] = byte;
            else others.emplace_back(code_point, byte);
        }
    }

    int find(char32_t code_point) const {
        if (code_point < 0x80) return ascii[code_point];
        // Paired with -1, the key sorts before the stored entry of the same code point, so the
        // search stops on that entry and not behind it.
        const auto found = std::lower_bound(others.begin(), others.end(), std::make_pair(code_point, -1));
        return found != others.end() && found->first == code_point ? found->second : -1;
    }
};

}  // namespace

int byte_of_glyph(char32_t code_point, GlyphSet set) {
    // Both indexes are built once, on the first call, whichever set it asks for.
    static const GlyphIndex utf8(GlyphSet::utf8);
    static const GlyphIndex ascii(GlyphSet::ascii);
    return (set == GlyphSet::utf8 ? utf8 : ascii).find(code_point);
}

}  // namespace varnook::testing
