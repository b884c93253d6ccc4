// The pieces of a PNG file: the signature, chunks with their CRC, and the
// zlib stream of image data split into chunks. The image-data writer takes
// the chunk type (IDAT, or an animation's fdAT with its sequence number) so
// that every frame is written the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct libdeflate_compressor;
struct z_stream_s;

namespace varnook {

inline constexpr std::string_view png_signature{"\x89PNG\r\n\x1a\n", 8};

// Appends a 32-bit big-endian number.
void append_png_number(std::string& out, std::uint32_t value);

// Appends one chunk: length, type, data, CRC-32 of type and data.
void append_png_chunk(std::string& out, std::string_view type, std::string_view data);

// The IHDR chunk's data for an image of `colour_type` (2 true colour, 3
// palette, 6 true colour with alpha), not interlaced.
std::string png_header(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type);

// The IHDR chunk's data for a palette image of `bit_depth` bits a pixel.
std::string png_palette_header(std::uint32_t width, std::uint32_t height, int bit_depth);

// The compressor and its buffers, set up once and used again for image
// after image: the frames of an animation would otherwise each pay for the
// compressor's tables and fresh buffers. An image's filtered rows are
// gathered and compressed in one call (libdeflate, which compresses whole
// buffers only); an image whose rows outgrow gather_limit goes on as a
// stream (zlib, at the same level), so a tall picture takes no more memory.
class PngDeflater {
public:
    // libdeflate's levels. A picture written once takes 7: at 6 the match
    // search gives up early on some long repeats (pictures in the PC's
    // geometry came out up to 1.8 times zlib's bytes), 7 finds them and
    // still takes about 0.6 of the time zlib takes at its default. The
    // frames of a replay, hundreds a file and most of its cost, take 6:
    // about half zlib's time, for a few per cent more bytes.
    static constexpr int picture_level = 7;
    static constexpr int frame_level = 6;

    explicit PngDeflater(int level = picture_level);
    ~PngDeflater();
    PngDeflater(const PngDeflater&) = delete;
    PngDeflater& operator=(const PngDeflater&) = delete;

    static constexpr std::size_t chunk_limit = 1 << 16;
    static constexpr std::size_t gather_limit = std::size_t{2} << 20;

private:
    friend class PngImageData;
    z_stream_s& stream();  // started at the first image that needs it

    libdeflate_compressor* compressor_ = nullptr;
    int level_;
    std::unique_ptr<z_stream_s> stream_;
    std::vector<std::uint8_t> rows_;        // the image's filtered rows, gathered
    std::vector<std::uint8_t> compressed_;  // what they compress to
};

// Compresses the filtered rows of one image into chunks of `type`, each at
// most `chunk_limit` bytes of data; with `sequence` set, every chunk's data
// starts with the next sequence number (fdAT), which `sequence` keeps.
class PngImageData {
public:
    // With a deflater of its own.
    PngImageData(std::string& out, std::string_view type, std::uint32_t* sequence = nullptr);
    // With `deflater`, reset for this image (one image at a time).
    PngImageData(PngDeflater& deflater, std::string& out, std::string_view type, std::uint32_t* sequence = nullptr);
    PngImageData(const PngImageData&) = delete;
    PngImageData& operator=(const PngImageData&) = delete;

    // Adds bytes of the filtered image (filter byte and pixels of each row).
    void add(const std::uint8_t* bytes, std::size_t size);
    // Ends the stream and writes the last chunk.
    void finish();

    static constexpr std::size_t chunk_limit = PngDeflater::chunk_limit;

private:
    void stream_rows(const std::uint8_t* bytes, std::size_t size, bool finish);
    void emit_chunks(const std::uint8_t* bytes, std::size_t size);
    void emit_chunk(const std::uint8_t* bytes, std::size_t size);

    std::unique_ptr<PngDeflater> own_;
    PngDeflater& deflater_;
    std::string& out_;
    std::string type_;
    std::uint32_t* sequence_;
    bool streaming_ = false;  // the rows outgrew the gathering: zlib takes them
    std::size_t streamed_ = 0;  // zlib's bytes in the buffer, not yet in a chunk
    bool finished_ = false;
};

}  // namespace varnook
