/*
 * Loads PSF console fonts, plain or gzip-compressed, into a BitmapFont of 256 glyphs. load_font
 * reads strictly forward through FontFile: the magic bytes choose the format, the header is
 * checked, any extra header bytes are passed over, and read_glyphs takes the bitmaps. Failures
 * come back as an empty optional with a message that names the file. find_default_font tries a
 * fixed list of folders and hands the first match to load_font.
 */
#include "convert/font.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "process/process_frame.h"

namespace varnook {
namespace {

// One glyph for each value of a byte. Glyphs beyond these in a larger font are left unread.
constexpr int glyph_count = 256;

// A file read through zlib, which passes plain files through unchanged.
class FontFile {
public:
    // gzopen gives null on failure, and unique_ptr then does not call gzclose.
    explicit FontFile(const std::string& path) : file_(gzopen(path.c_str(), "rb"), &gzclose) {}

    bool opened() const { return file_ != nullptr; }

    // Reads exactly `size` bytes into `buffer`; false at an early end or an error.
    bool read(void* buffer, std::size_t size) {
        auto* at = static_cast<unsigned char*>(buffer);
        while (size > 0) {
            // gzread takes an unsigned length but returns an int, so one call asks for at most 1
            // GiB, which fits both.
            const unsigned part = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
            const int got = gzread(file_.get(), at, part);
            // 0 is the end of the file and a negative number an error. A short but positive count
            // just goes round the loop again.
            if (got <= 0) return false;
            at += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Passes over `size` bytes; false at an early end or an error.
    bool skip(std::size_t size) {
        // Skipping is reading into a scrap buffer: 1000 bytes are passed over as 512 and then 488.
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
    // The bytes 20h 00h 00h 00h give 32. Each is widened first, so that the shift by 24 cannot
    // reach the sign bit of an int.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Reads the glyphs of a font whose header has been read; false on a short file.
bool read_glyphs(FontFile& file, BitmapFont& font) {
    // Rows are padded to whole bytes: 8 pixels take 1 byte, 9 take 2. A font of 8 by 16 then needs
    // 256 * 16 * 1 = 4096 bytes.
    font.row_bytes = (font.width + 7) / 8;
    font.bits.resize(static_cast<std::size_t>(glyph_count) * static_cast<std::size_t>(font.height) *
                     static_cast<std::size_t>(font.row_bytes));
    return file.read(font.bits.data(), font.bits.size());
}

}  // namespace

// PSF1: 36h 04h, mode, height, then 256 (or 512) glyphs one byte a row.
// PSF2: 72h B5h 4Ah 86h, then version, header size, flags, glyph count,
// bytes a glyph, height and width as 32-bit little-endian numbers.
std::optional<BitmapFont> load_font(const std::string& path, std::string& error) {
    const std::string name = escaped_name(path);
    // Cleared first because gzopen can fail without setting errno, and an old value would give a
    // false reason.
    errno = 0;
    FontFile file(path);
    if (!file.opened()) {
        error = name + ": " + (errno != 0 ? std::strerror(errno) : "cannot be opened");
        return std::nullopt;
    }
    const auto fail = [&](const char* reason) {
        error = name + ": " + reason;
        return std::nullopt;
    };

    unsigned char magic[4];
    // Only two bytes, because the PSF1 magic ends there and the next byte already belongs to its
    // header.
    if (!file.read(magic, 2)) return fail("not a PSF font (too short)");
    BitmapFont font;
    if (magic[0] == 0x36 && magic[1] == 0x04) {
        unsigned char header[2];
        if (!file.read(header, 2)) return fail("truncated PSF header");
        font.width = 8;
        // header[0], the mode, is not looked at: the first 256 glyphs are read in either case.
        font.height = header[1];
        if (font.height < 1 || font.height > max_glyph_size) return fail("PSF glyph height out of range");
    } else if (magic[0] == 0x72 && magic[1] == 0xB5) {
        // The rest of the 32-byte header after the two bytes already read, so offsets here are 2
        // less than in the file: header + 6 is file offset 8.
        unsigned char header[30];
        if (!file.read(header, sizeof header)) return fail("truncated PSF header");
        if (header[0] != 0x4A || header[1] != 0x86) return fail("not a PSF font");
        const std::uint32_t header_size = little_endian(header + 6);
        const std::uint32_t glyphs = little_endian(header + 14);
        const std::uint32_t glyph_bytes = little_endian(header + 18);
        const std::uint32_t height = little_endian(header + 22);
        const std::uint32_t width = little_endian(header + 26);
        // The lower bound also keeps `header_size - 32` below from wrapping round to a huge
        // number.
        if (header_size < 32 || header_size > 65536) return fail("PSF header size out of range");
        if (width < 1 || width > max_glyph_size || height < 1 || height > max_glyph_size)
            return fail("PSF glyph size out of range");
        // read_glyphs works out its size from width and height, so the file's own figure must
        // agree: 9 by 16 needs 16 * 2 = 32 bytes a glyph.
        if (glyph_bytes != height * ((width + 7) / 8)) return fail("PSF glyph size does not match its rows");
        if (glyphs < glyph_count) return fail("PSF font has fewer than 256 glyphs");
        font.width = static_cast<int>(width);
        font.height = static_cast<int>(height);
        // The glyphs start where the header says it ends, which may be past the 32 bytes read.
        if (!file.skip(header_size - 32)) return fail("truncated PSF header");
    } else {
        return fail("not a PSF font");
    }
    if (!read_glyphs(file, font)) return fail("truncated PSF glyphs");
    return font;
}

std::optional<std::string> find_font_file(const std::vector<std::string>& folders, const std::string& file) {
    for (const auto& folder : folders) {
        std::string path = folder + "/" + file;
        // The temporary FontFile closes again at once; the caller opens the path anew. Earlier
        // folders win.
        if (FontFile(path).opened()) return path;
    }
    return std::nullopt;
}

std::optional<BitmapFont> find_default_font(std::string& error) {
    const std::vector<std::string> folders = {"/usr/share/consolefonts", "/usr/share/kbd/consolefonts",
                                              "/usr/lib/kbd/consolefonts", "/lib/kbd/consolefonts",
                                              "/usr/local/share/consolefonts"};
    const auto path = find_font_file(folders, "default8x16.psf.gz");
    if (path) return load_font(*path, error);
    error = "no default8x16.psf.gz in /usr/share/consolefonts or the other console-font folders: "
            "install the console-data package, or name a PSF font with --font FILE";
    return std::nullopt;
}

}  // namespace varnook
