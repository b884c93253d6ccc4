// The glyph tables: code page 437 in UTF-8, the ASCII stand-ins, the blanks.
#include "console/glyphs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/glyph_decoding.h"

namespace varnook {
namespace {

TEST(GlyphsTest, CodePage437InUtf8) {
    struct Glyph {
        int byte;
        const char* utf8;
    };
    for (const Glyph g : {Glyph{0x00, " "}, Glyph{0x01, "☺"}, Glyph{0x07, "•"}, Glyph{0x0A, "◙"}, Glyph{0x1B, "←"},
                          Glyph{0x1F, "▼"}, Glyph{0x20, " "}, Glyph{'A', "A"}, Glyph{0x7F, "⌂"}, Glyph{0x80, "Ç"},
                          Glyph{0x9B, "¢"}, Glyph{0x9E, "₧"}, Glyph{0xB0, "░"}, Glyph{0xC9, "╔"}, Glyph{0xDB, "█"},
                          Glyph{0xE1, "ß"}, Glyph{0xE6, "µ"}, Glyph{0xFA, "·"}, Glyph{0xFE, "■"}, Glyph{0xFF, " "}})
        EXPECT_EQ(glyph_bytes(static_cast<std::uint8_t>(g.byte), GlyphSet::utf8), g.utf8) << "byte " << g.byte;
}

TEST(GlyphsTest, EveryUtf8GlyphIsOnePrintableCharacterOfItsOwn) {
    // Holds non-blank glyphs only: 0, 32 and 255 all show as a space and would count as
    // duplicates.
    std::set<char32_t> seen;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string_view glyph = glyph_bytes(static_cast<std::uint8_t>(byte), GlyphSet::utf8);
        char32_t code_point = 0;
        // The decoder must use up the whole glyph, so a second character after the first fails
        // here.
        ASSERT_EQ(testing::decode_utf8(glyph, code_point), static_cast<int>(glyph.size())) << "byte " << byte;
        // Shuts out the control characters below 0x20, DEL, and the range 0x80 to 0x9F.
        EXPECT_TRUE(code_point >= 0xA0 || (code_point >= 0x20 && code_point < 0x7F)) << "byte " << byte;
        if (!glyph_is_blank(static_cast<std::uint8_t>(byte))) {
            EXPECT_TRUE(seen.insert(code_point).second) << "byte " << byte << " shares its glyph";
        }
    }
}

TEST(GlyphsTest, AsciiShowsPrintableAsciiAndStandsInForTheRest) {
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<std::uint8_t>(byte);
        const bool printable = byte > 0x20 && byte < 0x7F;
        // Blank is asked first, or 0 and 255 would be expected as '?'.
        const std::string expected = glyph_is_blank(b) ? " " : printable ? std::string(1, char(byte)) : "?";
        EXPECT_EQ(glyph_bytes(b, GlyphSet::ascii), expected) << "byte " << byte;
    }
}

TEST(GlyphsTest, CodePage437IsTheByteButForTheBytesTerminalsActOn) {
    // NUL, BEL to SI, SUB, ESC and DEL are acted on by terminals, 255 by telnet.
    const auto acted_on = [](int byte) {
        return byte == 0 || (byte >= 7 && byte <= 15) || byte == 26 || byte == 27 || byte == 127 || byte == 255;
    };
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<std::uint8_t>(byte);
        const std::string_view glyph = glyph_bytes(b, GlyphSet::cp437);
        ASSERT_EQ(glyph.size(), 1u) << "byte " << byte;
        // Plain char may be signed, and 0xEB would then come out negative and match no byte
        // number.
        const int sent = static_cast<unsigned char>(glyph[0]);
        EXPECT_FALSE(acted_on(sent)) << "byte " << byte << " sent as " << sent;
        // A byte that terminals act on only has to be replaced; two of the replacements are pinned
        // after the loop.
        if (!acted_on(byte)) {
            EXPECT_EQ(sent, byte);
        }
        EXPECT_EQ(cp437_byte(b), sent);
        // Bytes look alike exactly when they are sent alike.
        EXPECT_EQ(glyph_representative(b, GlyphSet::cp437), glyph_is_blank(b) ? ' ' : sent) << "byte " << byte;
    }
    EXPECT_EQ(glyph_bytes(13, GlyphSet::cp437), "\xEB");  // the eighth note: not SO
    EXPECT_EQ(glyph_bytes(255, GlyphSet::cp437), " ");
}

TEST(GlyphsTest, BlanksAreNulSpaceAnd255) {
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(glyph_is_blank(static_cast<std::uint8_t>(byte)), byte == 0 || byte == 32 || byte == 255);
}

}  // namespace
}  // namespace varnook
