// The pieces of a PNG file: the signature, chunks with their CRC, and the
// zlib stream of image data split into chunks as it is compressed. The
// image-data writer takes the chunk type (IDAT, or an animation's fdAT
// with its sequence number) so that every frame is written the same way.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace varnook {

inline constexpr std::string_view png_signature{"\x89PNG\r\n\x1a\n", 8};

// Appends a 32-bit big-endian number.
void append_png_number(std::string& out, std::uint32_t value);

// Appends one chunk: length, type, data, CRC-32 of type and data.
void append_png_chunk(std::string& out, std::string_view type, std::string_view data);

// Rewrites bytes of the data of the chunk that starts at `chunk` in `out`,
// from `offset` into its data, and the chunk's CRC.
void rewrite_png_chunk(std::string& out, std::size_t chunk, std::size_t offset, std::string_view bytes);

// The IHDR chunk's data for an image of `colour_type` (2 true colour, 3
// palette, 6 true colour with alpha), not interlaced.
std::string png_header(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type);

// The IHDR chunk's data for a palette image of `bit_depth` bits a pixel.
std::string png_palette_header(std::uint32_t width, std::uint32_t height, int bit_depth);

// A deflate stream and its output buffer, set up once and used again for
// image after image: the frames of an animation would otherwise each pay
// for zlib's tables and a fresh buffer.
class PngDeflater {
public:
    explicit PngDeflater(int level = 6);
    ~PngDeflater();
    PngDeflater(const PngDeflater&) = delete;
    PngDeflater& operator=(const PngDeflater&) = delete;

    static constexpr std::size_t chunk_limit = 1 << 16;

private:
    friend class PngImageData;
    z_stream stream_{};
    std::unique_ptr<std::uint8_t[]> buffer_;  // chunk_limit bytes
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
    void compress(int flush);
    void emit_chunk();

    std::unique_ptr<PngDeflater> own_;
    PngDeflater& deflater_;
    std::string& out_;
    std::string type_;
    std::uint32_t* sequence_;
    std::size_t used_ = 0;  // compressed bytes in the buffer, not yet in a chunk
    bool finished_ = false;
};

}  // namespace varnook
