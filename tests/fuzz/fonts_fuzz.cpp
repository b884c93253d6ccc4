// The font reader over fuzz bytes, as a file: PSF1 or PSF2, plain or gzip,
// with or without a Unicode table. Checked: a font read is 256 glyphs of a
// size within the bounds, its bits exactly 256 glyphs of its rows, and no
// more code page 437 characters missing than there are; a font refused has
// a reason. Memory is bounded by libFuzzer's -rss_limit_mb.
//
// Input: a choice byte, then the file. Choice bit 0: the file is the rest
// compressed with gzip here (so that the fuzzer's mutations reach the PSF
// reader behind the gzip layer); else the rest as it stands (hostile gzip
// streams included).
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/picture/font.h"
#include "fuzz_input.h"

namespace varnook::fuzz {
namespace {

std::vector<std::uint8_t> gzipped(std::span<const std::uint8_t> bytes) {
    z_stream stream{};
    // 15 + 16: a gzip wrapper.
    if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) fail("zlib: no stream");
    std::vector<std::uint8_t> out(deflateBound(&stream, bytes.size()) + 32);
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) fail("zlib: the stream did not end");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

void check_input(FuzzInput& input) {
    const std::uint8_t choice = input.byte();
    const std::span<const std::uint8_t> rest = input.rest();
    std::vector<std::uint8_t> file(rest.begin(), rest.end());
    if ((choice & 1) != 0) file = gzipped(rest);

    static const int descriptor = memfd_create("font", 0);
    if (descriptor < 0) fail("memfd_create");
    if (ftruncate(descriptor, 0) != 0 || pwrite(descriptor, file.data(), file.size(), 0) !=
                                             static_cast<ssize_t>(file.size()))
        fail("writing the font file");
    std::string error;
    const std::optional<BitmapFont> font = load_font("/proc/self/fd/" + std::to_string(descriptor), error);
    if (!font) {
        FUZZ_CHECK(!error.empty(), "a font refused without a reason");
        return;
    }
    FUZZ_CHECK(font->width >= 1 && font->width <= max_glyph_size && font->height >= 1 &&
                   font->height <= max_glyph_size,
               "a glyph of " + std::to_string(font->width) + " x " + std::to_string(font->height));
    FUZZ_CHECK(font->row_bytes == (font->width + 7) / 8, "glyph rows of the wrong size");
    FUZZ_CHECK(font->bits.size() == 256u * static_cast<std::size_t>(font->height) * static_cast<std::size_t>(font->row_bytes),
               "bits for other than 256 glyphs");
    FUZZ_CHECK(font->missing >= 0 && font->missing <= 256, "missing glyphs: " + std::to_string(font->missing));
}

}  // namespace varnook::fuzz
