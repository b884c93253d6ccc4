// The PSF font reader: both versions, plain and gzip, and files that are
// short, lying or no font at all.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/picture/font.h"
#include "support/scratch_folder.h"

namespace varnook {
namespace {

using testing::ScratchFolderTest;

// A glyph's row: a pattern of its own for every glyph and row, so that a
// reader that takes the wrong glyph, row or byte shows it.
std::uint8_t pattern(int glyph, int row, int byte) { return static_cast<std::uint8_t>(glyph * 7 + row * 13 + byte * 29 + 1); }

// Lowest byte first, whatever the byte order of the machine: 32 becomes 20 00 00 00. The string is
// built from a list of four characters, so zero bytes do not end it.
std::string little(std::uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

// The order is that of the file: all bytes of a row, all rows of a glyph, then the next glyph. For
// 256 glyphs of 16 one-byte rows that makes 4096 bytes.
std::string glyph_data(int glyphs, int height, int row_bytes) {
    std::string data;
    for (int glyph = 0; glyph < glyphs; ++glyph)
        for (int row = 0; row < height; ++row)
            for (int byte = 0; byte < row_bytes; ++byte) data += static_cast<char>(pattern(glyph, row, byte));
    return data;
}

// With mode bit 1, `table` follows the glyphs.
std::string psf1(int height, int mode = 0, const std::string& table = "") {
    std::string file{"\x36\x04", 2};
    file += static_cast<char>(mode);
    file += static_cast<char>(height);
    // Mode bit 0 doubles the glyph count to 512. The header before the glyphs is 4 bytes: two of
    // magic, the mode and the height.
    return file + glyph_data((mode & 1) != 0 ? 512 : 256, height, 1) + table;
}

// The defaults describe a sound 8 x 16 font, so a test that wants a lying header changes just the
// field that is to lie.
struct Psf2Header {
    std::uint32_t header_size = 32;
    std::uint32_t glyphs = 256;
    std::uint32_t glyph_bytes = 0;  // 0: height x row bytes
    std::uint32_t height = 16;
    std::uint32_t width = 8;
    std::string table;  // with one, flag bit 0 is set and it follows the glyphs
};

std::string psf2(const Psf2Header& header) {
    // Rows are padded to whole bytes: a width of 12 takes (12 + 7) / 8 = 2.
    const std::uint32_t row_bytes = (header.width + 7) / 8;
    const std::uint32_t glyph_bytes = header.glyph_bytes != 0 ? header.glyph_bytes : header.height * row_bytes;
    std::string file{"\x72\xB5\x4A\x86", 4};
    file += little(0) + little(header.header_size) + little(header.table.empty() ? 0 : 1) + little(header.glyphs) + little(glyph_bytes) +
            little(header.height) + little(header.width);
    // Filler other than zero, so that a reader that assumes 32 bytes and ignores the header size
    // takes these for the first glyph.
    if (header.header_size > 32) file += std::string(header.header_size - 32, 'x');
    // Sizes this large are meant to be refused from the header, so a fixed block stands in for
    // glyphs that would not fit in memory.
    if (header.height > 64 || header.width > 64) return file + std::string(4096, 'g');
    // No more than 300 glyphs are written whatever the header says. A count of FFFFFFFFh therefore
    // gives a short file and not gigabytes, and the count fits an int.
    return file + glyph_data(static_cast<int>(std::min<std::uint32_t>(header.glyphs, 300)),
                             static_cast<int>(header.height), static_cast<int>(row_bytes)) +
           header.table;
}

std::string gzipped(const std::string& data) {
    z_stream stream{};
    // 15 is the largest window; adding 16 asks zlib for a gzip wrapper in place of its own.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst case, so a single deflate call with Z_FINISH has room to
    // finish, as the check below expects. The string is cut to its true length afterwards.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Every pixel of the font against the pattern it was made from.
void expect_glyphs(const BitmapFont& font) {
    // Always 256 glyphs, even from a file with 300 or 512. A 12 x 24 font has 256 x 24 x 2 = 12288
    // bytes.
    ASSERT_EQ(font.bits.size(), 256u * font.height * ((font.width + 7) / 8));
    for (int glyph = 0; glyph < 256; ++glyph)
        for (int y = 0; y < font.height; ++y)
            for (int x = 0; x < font.width; ++x) {
                // The leftmost pixel is the highest bit of its byte: x = 9 lies in byte 1, at bit
                // 7 - 1 = 6.
                const bool expected = ((pattern(glyph, y, x / 8) >> (7 - x % 8)) & 1) != 0;
                ASSERT_EQ(font.pixel(static_cast<std::uint8_t>(glyph), x, y), expected)
                    << "glyph " << glyph << " at " << x << "," << y;
            }
}

// True when byte `byte` of the font shows the pattern of glyph `glyph`.
bool shows_glyph(const BitmapFont& font, int byte, int glyph) {
    for (int y = 0; y < font.height; ++y)
        for (int x = 0; x < font.width; ++x)
            if (font.pixel(static_cast<std::uint8_t>(byte), x, y) != (((pattern(glyph, y, x / 8) >> (7 - x % 8)) & 1) != 0))
                return false;
    return true;
}

// A PSF1 table entry: 16-bit code points, then FFFFh.
std::string psf1_entry(std::initializer_list<std::uint16_t> codes) {
    // The low byte comes first, so 'A' alone gives 41 00 FF FF. An empty list leaves only the end
    // mark, which a glyph without a character still needs to keep the table in step with the
    // glyphs.
    std::string entry;
    for (const std::uint16_t code : codes) entry += {static_cast<char>(code), static_cast<char>(code >> 8)};
    return entry + "\xFF\xFF";
}

class FontTest : public ScratchFolderTest {};

TEST_F(FontTest, ReadsEveryGlyphOfBothVersionsPlainOrCompressed) {
    struct Case {
        const char* name;
        std::string content;
        int width, height;
    };
    // Besides the plain sizes, these cover a PSF1 file with 512 glyphs, a header longer than usual
    // with rows of two bytes and more than 256 glyphs, and a glyph that uses one bit of its byte.
    const Case cases[] = {
        {"psf1-8x16.psf", psf1(16), 8, 16},
        {"psf1-512-glyphs.psf", psf1(14, 1), 8, 14},
        {"psf1-8x16.psf.gz", gzipped(psf1(16)), 8, 16},
        {"psf2-8x16.psf", psf2({}), 8, 16},
        {"psf2-12x24-long-header.psf.gz", gzipped(psf2({.header_size = 40, .glyphs = 300, .height = 24, .width = 12})),
         12, 24},
        {"psf2-1x1.psf", psf2({.height = 1, .width = 1}), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto font = load_font(file(c.name, c.content), error);
        // Fatal, since the font is dereferenced below.
        ASSERT_TRUE(font) << error;
        EXPECT_EQ(font->width, c.width);
        EXPECT_EQ(font->height, c.height);
        expect_glyphs(*font);
    }
}

TEST_F(FontTest, TakesEachByteFromTheGlyphTheUnicodeTableGivesItsCharacter) {
    // PSF2, 300 glyphs, UTF-8 table: 'A' at 299, the light shade (B0h,
    // U+2591) at 260, the smiling face (01h, U+263A) at 5 and, after a
    // sequence marker that hides it, at 0 as well; '?' at 270.
    std::string table;
    for (int glyph = 0; glyph < 300; ++glyph) {
        // FEh starts a sequence, so the smiling face here belongs to a combination and does not
        // make glyph 0 the glyph of that character. A reader that ignored the mark would pick 0,
        // which comes first, over 5.
        if (glyph == 0) table += "\xFE\xE2\x98\xBA";
        if (glyph == 5) table += "\xE2\x98\xBA";
        if (glyph == 260) table += "\xE2\x96\x91";
        if (glyph == 270) table += "?";
        if (glyph == 299) table += "A";
        // Each glyph has an entry, if an empty one, since the position in the table is the only
        // thing that says which glyph it is for.
        table += '\xFF';
    }
    std::string error;
    auto font = load_font(file("unicode.psf", psf2({.glyphs = 300, .table = table})), error);
    ASSERT_TRUE(font) << error;
    EXPECT_TRUE(shows_glyph(*font, 'A', 299));
    EXPECT_TRUE(shows_glyph(*font, 0xB0, 260));
    EXPECT_TRUE(shows_glyph(*font, 0x01, 5));
    EXPECT_TRUE(shows_glyph(*font, 'B', 270)) << "a character the font lacks is drawn as its '?'";
    EXPECT_TRUE(shows_glyph(*font, 0xFF, 0xFF)) << "a blank the table does not list keeps its place";
    // Of the 256 bytes four are found in the table ('A', B0h, 01h and '?') and three more do not
    // count as missing, which leaves 249.
    EXPECT_EQ(font->missing, 256 - 4 - 3);

    // PSF1, 512 glyphs, 16-bit table: a glyph at its own place that lists
    // its character wins over an earlier one that lists it too; U+FFFD is
    // the stand-in before '?'.
    table.clear();
    for (int glyph = 0; glyph < 512; ++glyph) {
        // Glyph 3 comes first, but glyph 67 stands at the place of 'C' itself and must win.
        if (glyph == 3 || glyph == 'C') table += psf1_entry({'C'});
        else if (glyph == 'D') table += psf1_entry({0x00C7, 0xFFFE, 'D'});  // 80h: C cedilla; D only in a sequence
        else if (glyph == 400) table += psf1_entry({0xFFFD});
        else if (glyph == 401) table += psf1_entry({'?'});
        else table += psf1_entry({});
    }
    // Mode 3 sets both bits: 512 glyphs, and a table after them.
    font = load_font(file("unicode1.psf", psf1(8, 3, table)), error);
    ASSERT_TRUE(font) << error;
    EXPECT_TRUE(shows_glyph(*font, 'C', 'C'));
    EXPECT_TRUE(shows_glyph(*font, 0x80, 'D'));
    EXPECT_TRUE(shows_glyph(*font, 'D', 400));
}

TEST_F(FontTest, RefusesShortLyingAndForeignFilesWithAReason) {
    const std::string whole_psf1 = psf1(16);
    const std::string whole_gzip = gzipped(psf2({}));
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    // Cuts and lies sit close to the limit where they can: 255 of 256 glyphs, or 15 bytes a glyph
    // where 8 x 16 needs 16. The huge values aim at 32-bit arithmetic: 10000000h glyphs of 16
    // bytes make exactly 2^32, which would wrap to 0 and look like a font that fits its file.
    const Case cases[] = {
        {"empty", "", "not a PSF font"},
        {"text", "just some words", "not a PSF font"},
        {"psf2-bad-magic", std::string("\x72\xB5\x4A\x87", 4) + std::string(60, '\0'), "not a PSF font"},
        {"psf1-header-cut", whole_psf1.substr(0, 3), "truncated PSF header"},
        {"psf1-glyphs-cut", whole_psf1.substr(0, 4 + 255 * 16), "truncated PSF glyphs"},
        {"psf1-height-0", psf1(0), "height out of range"},
        {"psf2-header-cut", psf2({}).substr(0, 20), "truncated PSF header"},
        {"gzip-cut", whole_gzip.substr(0, whole_gzip.size() / 2), "truncated"},
        {"psf2-few-glyphs", psf2({.glyphs = 128}), "fewer than 256 glyphs"},
        {"psf2-huge-glyph-count-short-file", psf2({.glyphs = 0xFFFFFFFF}).substr(0, 32 + 16 * 100), "truncated"},
        {"psf2-huge-glyph-count-with-table", psf2({.glyphs = 0x10000000, .table = "A\xFF"}), "more than 65536"},
        {"psf1-table-cut", psf1(16, 2, psf1_entry({'A'})).substr(0, 4 + 200 * 16), "truncated PSF glyphs"},
        {"psf2-width-0", psf2({.width = 0}), "size out of range"},
        {"psf2-enormous", psf2({.glyphs = 256, .glyph_bytes = 1, .height = 0x40000000, .width = 0x40000000}),
         "size out of range"},
        {"psf2-glyph-bytes-lie", psf2({.glyph_bytes = 15}), "does not match"},
        {"psf2-small-header", psf2({.header_size = 16}), "header size out of range"},
        {"psf2-header-beyond-file", psf2({.header_size = 60000}).substr(0, 1000), "truncated PSF header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::string path = file(c.name, c.content);
        EXPECT_FALSE(load_font(path, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find(c.name), std::string::npos) << "the caller names the font: " << error;
    }
}

TEST_F(FontTest, SaysWhyAMissingFileCannotBeRead) {
    std::string error;
    EXPECT_FALSE(load_font(path("no\x1b[2Jfont.psf"), error));
    // Compared whole, so the message holds neither the path nor the escape sequence in its name,
    // which a terminal would act on.
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(load_font(directory_.string(), error));
    EXPECT_EQ(error, "is a folder, not a font");
}

TEST_F(FontTest, FindsTheFileInTheFirstFolderThatHoldsIt) {
    std::filesystem::create_directories(directory_ / "b");
    std::filesystem::create_directories(directory_ / "c");
    file("b/default8x16.psf.gz", "b");
    file("c/default8x16.psf.gz", "c");
    // Folder "a" was never made, so a missing folder is passed over without an error, and "b" wins
    // over "c" because it is listed first.
    EXPECT_EQ(find_font_file({path("a"), path("b"), path("c")}, "default8x16.psf.gz"), path("b/default8x16.psf.gz"));
    EXPECT_EQ(find_font_file({path("a")}, "default8x16.psf.gz"), std::nullopt);
}

}  // namespace
}  // namespace varnook
