#include "convert/picture/png_chunks.h"

#include <stdexcept>

namespace varnook {

void append_png_number(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

void append_png_chunk(std::string& out, std::string_view type, std::string_view data) {
    append_png_number(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.append(type).append(data);
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
    append_png_number(out, static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes, out.size() - start)));
}

void rewrite_png_chunk(std::string& out, std::size_t chunk, std::size_t offset, std::string_view bytes) {
    const auto length = static_cast<std::size_t>(static_cast<unsigned char>(out[chunk])) << 24 |
                        static_cast<std::size_t>(static_cast<unsigned char>(out[chunk + 1])) << 16 |
                        static_cast<std::size_t>(static_cast<unsigned char>(out[chunk + 2])) << 8 |
                        static_cast<std::size_t>(static_cast<unsigned char>(out[chunk + 3]));
    if (offset + bytes.size() > length) throw std::logic_error("a rewrite past the end of a PNG chunk");
    out.replace(chunk + 8 + offset, bytes.size(), bytes);
    const auto* typed = reinterpret_cast<const Bytef*>(out.data() + chunk + 4);
    std::string crc;
    append_png_number(crc, static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), typed, 4 + length)));
    out.replace(chunk + 8 + length, 4, crc);
}

std::string png_header(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type) {
    std::string data;
    append_png_number(data, width);
    append_png_number(data, height);
    data += static_cast<char>(bit_depth);
    data += static_cast<char>(colour_type);
    data += '\0';    // compression: deflate
    data += '\0';    // filter method 0
    data += '\0';    // no interlace
    return data;
}

std::string png_palette_header(std::uint32_t width, std::uint32_t height, int bit_depth) {
    return png_header(width, height, bit_depth, 3);
}

PngDeflater::PngDeflater(int level) : buffer_(new std::uint8_t[chunk_limit]) {
    if (deflateInit(&stream_, level) != Z_OK) throw std::runtime_error("zlib could not start a stream");
}

PngDeflater::~PngDeflater() { deflateEnd(&stream_); }

PngImageData::PngImageData(std::string& out, std::string_view type, std::uint32_t* sequence)
    : own_(std::make_unique<PngDeflater>()), deflater_(*own_), out_(out), type_(type), sequence_(sequence) {}

PngImageData::PngImageData(PngDeflater& deflater, std::string& out, std::string_view type, std::uint32_t* sequence)
    : deflater_(deflater), out_(out), type_(type), sequence_(sequence) {
    deflateReset(&deflater_.stream_);
}

void PngImageData::add(const std::uint8_t* bytes, std::size_t size) {
    z_stream& stream = deflater_.stream_;
    while (size > 0) {
        const std::size_t part = size > (1u << 30) ? (1u << 30) : size;
        stream.next_in = const_cast<Bytef*>(bytes);
        stream.avail_in = static_cast<uInt>(part);
        compress(Z_NO_FLUSH);
        bytes += part;
        size -= part;
    }
}

void PngImageData::finish() {
    if (finished_) return;
    finished_ = true;
    deflater_.stream_.next_in = nullptr;
    deflater_.stream_.avail_in = 0;
    compress(Z_FINISH);
    if (used_ > 0) emit_chunk();
}

// Runs deflate until it has taken all its input (or, finishing, ended the
// stream), handing over a chunk whenever the buffer is full.
void PngImageData::compress(int flush) {
    z_stream& stream = deflater_.stream_;
    for (;;) {
        if (used_ == chunk_limit) emit_chunk();
        stream.next_out = deflater_.buffer_.get() + used_;
        stream.avail_out = static_cast<uInt>(chunk_limit - used_);
        const int result = deflate(&stream, flush);
        used_ = chunk_limit - stream.avail_out;
        if (result == Z_STREAM_END) return;
        if (result != Z_OK && result != Z_BUF_ERROR) throw std::runtime_error("zlib failed to compress");
        if (flush == Z_NO_FLUSH && stream.avail_in == 0 && stream.avail_out > 0) return;
    }
}

void PngImageData::emit_chunk() {
    const std::string_view compressed(reinterpret_cast<const char*>(deflater_.buffer_.get()), used_);
    if (sequence_ != nullptr) {
        std::string data;
        data.reserve(used_ + 4);
        append_png_number(data, (*sequence_)++);
        data += compressed;
        append_png_chunk(out_, type_, data);
    } else {
        append_png_chunk(out_, type_, compressed);
    }
    used_ = 0;
}

}  // namespace varnook
