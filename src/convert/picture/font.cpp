#include "convert/picture/font.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "console/glyphs.h"
#include "process/escaped_name.h"

namespace varnook {
namespace {

constexpr int glyph_count = 256;

// A file read through zlib, which passes plain files through unchanged.
class FontFile {
public:
    explicit FontFile(const std::string& path) : file_(gzopen(path.c_str(), "rb"), &gzclose) {}

    bool opened() const { return file_ != nullptr; }

    // Reads up to `size` bytes (at most 1 GiB); the count, 0 at the end, -1 on an error.
    int read_some(void* buffer, std::size_t size) { return gzread(file_.get(), buffer, static_cast<unsigned>(size)); }

    // Reads exactly `size` bytes into `buffer`; false at an early end or an error.
    bool read(void* buffer, std::size_t size) {
        auto* at = static_cast<unsigned char*>(buffer);
        while (size > 0) {
            const unsigned part = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
            const int got = gzread(file_.get(), at, part);
            if (got <= 0) return false;
            at += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Passes over `size` bytes; false at an early end or an error.
    bool skip(std::size_t size) {
        unsigned char scrap[512];
        while (size > 0) {
            const std::size_t part = size < sizeof scrap ? size : sizeof scrap;
            if (!read(scrap, part)) return false;
            size -= part;
        }
        return true;
    }

private:
    std::unique_ptr<gzFile_s, int (*)(gzFile)> file_;
};

std::uint32_t little_endian(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The most glyphs read from a font with a Unicode table (whose table
// follows all of them); 65536 glyphs of the largest size are 32 MiB.
constexpr std::uint32_t max_glyphs = 65536;

// A font's Unicode table: every code point with a glyph that lists it,
// sorted by code point, the glyphs of a code point in glyph order. Made
// once a run, and looked up 256 times: a sorted array costs no node for
// each of its few hundred entries.
using UnicodeTable = std::vector<std::pair<char32_t, std::uint32_t>>;

void sort_table(UnicodeTable& table) {
    std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// The first entry of `code`, or the table's end.
UnicodeTable::const_iterator first_listing(const UnicodeTable& table, char32_t code) {
    const auto at = std::lower_bound(table.begin(), table.end(), code,
                                     [](const auto& entry, char32_t value) { return entry.first < value; });
    return at != table.end() && at->first == code ? at : table.end();
}

// Reads the rest of the file (at most `limit` bytes) into `rest`.
void read_rest(FontFile& file, std::size_t limit, std::string& rest) {
    char block[4096];
    while (rest.size() < limit) {
        const std::size_t part = std::min(sizeof block, limit - rest.size());
        const int got = file.read_some(block, part);
        if (got <= 0) break;
        rest.append(block, static_cast<std::size_t>(got));
    }
}

// PSF1: for each glyph, 16-bit little-endian code points up to FFFFh;
// FFFEh starts the glyph's sequences, which are left out.
UnicodeTable psf1_table(const std::string& table, std::uint32_t glyphs) {
    UnicodeTable result;
    result.reserve(static_cast<std::size_t>(glyphs) * 2);  // two code points a glyph, as most fonts list
    std::uint32_t glyph = 0;
    bool sequence = false;
    for (std::size_t at = 0; at + 1 < table.size() && glyph < glyphs; at += 2) {
        const char32_t value = static_cast<unsigned char>(table[at]) | static_cast<unsigned char>(table[at + 1]) << 8;
        if (value == 0xFFFF) ++glyph, sequence = false;
        else if (value == 0xFFFE) sequence = true;
        else if (!sequence) result.emplace_back(value, glyph);
    }
    sort_table(result);
    return result;
}

// PSF2: for each glyph, UTF-8 code points up to byte FFh; byte FEh starts
// the glyph's sequences, which are left out.
UnicodeTable psf2_table(const std::string& table, std::uint32_t glyphs) {
    UnicodeTable result;
    result.reserve(static_cast<std::size_t>(glyphs) * 2);  // two code points a glyph, as most fonts list
    std::uint32_t glyph = 0;
    bool sequence = false;
    for (std::size_t at = 0; at < table.size() && glyph < glyphs;) {
        const auto lead = static_cast<unsigned char>(table[at]);
        if (lead == 0xFF) {
            ++glyph, sequence = false, ++at;
            continue;
        }
        if (lead == 0xFE) {
            sequence = true, ++at;
            continue;
        }
        char32_t code = 0;
        const std::size_t length =
            utf8_length(reinterpret_cast<const unsigned char*>(table.data() + at), table.size() - at, code);
        if (length == 0) {
            ++at;
            continue;
        }
        if (!sequence) result.emplace_back(code, glyph);
        at += length;
    }
    sort_table(result);
    return result;
}

// The code point of the code page 437 glyph that a byte shows.
char32_t code_point_of(std::uint8_t byte) {
    const std::string_view text = glyph_bytes(byte, GlyphSet::utf8);
    char32_t code = 0;
    utf8_length(reinterpret_cast<const unsigned char*>(text.data()), text.size(), code);
    return code;
}

// The glyph that shows `byte`: the one at its place when the table lists
// the byte's code point for it (or has no word on the place), else the one
// the table lists for the code point; for a code point the font lacks, its
// glyph for U+FFFD or '?', counted in `missing`.
std::uint32_t glyph_for(std::uint8_t byte, const UnicodeTable& table, std::uint32_t glyphs, int& missing) {
    const char32_t code = code_point_of(byte);
    const auto found = first_listing(table, code);
    if (found == table.end()) {
        if (glyph_is_blank(byte)) return byte;
        ++missing;
        for (const char32_t stand_in : {char32_t{0xFFFD}, char32_t{'?'}})
            if (const auto other = first_listing(table, stand_in); other != table.end()) return other->second;
        return byte;
    }
    for (auto at = found; at != table.end() && at->first == code; ++at)
        if (at->second == byte) return byte;
    return found->second < glyphs ? found->second : byte;
}

}  // namespace

// PSF1: 36h 04h, mode, height, then 256 (or 512) glyphs one byte a row,
// and with mode bit 1 a Unicode table.
// PSF2: 72h B5h 4Ah 86h, then version, header size, flags (bit 0: a
// Unicode table), glyph count, bytes a glyph, height and width as 32-bit
// little-endian numbers, then the glyphs and the table.
// Without a table the glyphs are taken in code page 437 order.
std::optional<BitmapFont> load_font(const std::string& path, std::string& error) {
    // zlib opens a folder and reads nothing from it.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        error = "is a folder, not a font";
        return std::nullopt;
    }
    errno = 0;
    FontFile file(path);
    if (!file.opened()) {
        error = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return std::nullopt;
    }
    const auto fail = [&](const char* reason) {
        error = reason;
        return std::nullopt;
    };

    unsigned char magic[2];
    if (!file.read(magic, 2)) return fail("not a PSF font (too short)");
    BitmapFont font;
    std::uint32_t glyphs = glyph_count;
    bool has_table = false;
    bool wide_table = false;
    if (magic[0] == 0x36 && magic[1] == 0x04) {
        unsigned char header[2];
        if (!file.read(header, 2)) return fail("truncated PSF header");
        font.width = 8;
        font.height = header[1];
        glyphs = (header[0] & 1) != 0 ? 512 : 256;
        has_table = (header[0] & 2) != 0;
        if (font.height < 1 || font.height > max_glyph_size) return fail("PSF glyph height out of range");
    } else if (magic[0] == 0x72 && magic[1] == 0xB5) {
        unsigned char header[30];
        if (!file.read(header, sizeof header)) return fail("truncated PSF header");
        if (header[0] != 0x4A || header[1] != 0x86) return fail("not a PSF font");
        const std::uint32_t header_size = little_endian(header + 6);
        const std::uint32_t flags = little_endian(header + 10);
        const std::uint32_t glyph_bytes = little_endian(header + 18);
        const std::uint32_t height = little_endian(header + 22);
        const std::uint32_t width = little_endian(header + 26);
        glyphs = little_endian(header + 14);
        has_table = (flags & 1) != 0;
        wide_table = true;
        if (header_size < 32 || header_size > 65536) return fail("PSF header size out of range");
        if (width < 1 || width > max_glyph_size || height < 1 || height > max_glyph_size)
            return fail("PSF glyph size out of range");
        if (glyph_bytes != height * ((width + 7) / 8)) return fail("PSF glyph size does not match its rows");
        if (glyphs < glyph_count) return fail("PSF font has fewer than 256 glyphs");
        if (has_table && glyphs > max_glyphs) return fail("PSF font has more than 65536 glyphs");
        font.width = static_cast<int>(width);
        font.height = static_cast<int>(height);
        if (!file.skip(header_size - 32)) return fail("truncated PSF header");
    } else {
        return fail("not a PSF font");
    }

    font.row_bytes = (font.width + 7) / 8;
    const std::size_t glyph_size = static_cast<std::size_t>(font.height) * static_cast<std::size_t>(font.row_bytes);
    std::vector<std::uint8_t> all(glyph_size * (has_table ? glyphs : glyph_count));
    if (!file.read(all.data(), all.size())) return fail("truncated PSF glyphs");
    if (!has_table) {
        font.bits = std::move(all);
        return font;
    }
    // A table lists at most a few code points for each glyph.
    std::string rest;
    read_rest(file, static_cast<std::size_t>(glyphs) * 64 + 4096, rest);
    const UnicodeTable table = wide_table ? psf2_table(rest, glyphs) : psf1_table(rest, glyphs);
    font.bits.resize(glyph_size * glyph_count);
    for (int byte = 0; byte < glyph_count; ++byte) {
        const std::uint32_t glyph = glyph_for(static_cast<std::uint8_t>(byte), table, glyphs, font.missing);
        std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(glyph * glyph_size), glyph_size,
                    font.bits.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(byte) * glyph_size));
    }
    return font;
}

std::optional<std::string> find_font_file(const std::vector<std::string>& folders, const std::string& file) {
    for (const auto& folder : folders) {
        std::string path = folder + "/" + file;
        if (FontFile(path).opened()) return path;
    }
    return std::nullopt;
}

std::optional<BitmapFont> find_default_font(std::string& error) {
    const std::vector<std::string> folders = {"/usr/share/consolefonts", "/usr/share/kbd/consolefonts",
                                              "/usr/lib/kbd/consolefonts", "/lib/kbd/consolefonts",
                                              "/usr/local/share/consolefonts"};
    const auto path = find_font_file(folders, "default8x16.psf.gz");
    if (path) {
        std::optional<BitmapFont> font = load_font(*path, error);
        if (!font) error = escaped_name(*path) + ": " + error;
        return font;
    }
    error = "no default8x16.psf.gz in /usr/share/consolefonts or the other console-font folders: "
            "install the console-data package, or name a PSF font with --font FILE";
    return std::nullopt;
}

}  // namespace varnook
