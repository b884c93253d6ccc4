/*
 * Turns filtered image rows into PNG chunks, appended to a string the caller owns. Rows given to
 * add() are gathered in the deflater's buffer, and finish() compresses them in one libdeflate
 * call; once they would outgrow gather_limit, zlib takes over and chunks go out as its buffer
 * fills. Both paths end in emit_chunk, which frames the bytes. Successive images can share one
 * deflater and its buffers, so an image must be finished before the next one starts.
 */
#include "convert/picture/png_chunks.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace varnook {

void append_png_number(std::string& out, std::uint32_t value) {
    // Each cast keeps the low eight bits, so no masks are needed: 1000 (0x3E8) is appended as 00
    // 00 03 E8.
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

void append_png_chunk(std::string& out, std::string_view type, std::string_view data) {
    append_png_number(out, static_cast<std::uint32_t>(data.size()));
    // Taken after the length is written, because the CRC covers the type and data but not the
    // length.
    const std::size_t start = out.size();
    out.append(type).append(data);
    append_png_number(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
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

PngDeflater::PngDeflater(int level) : compressor_(libdeflate_alloc_compressor(level)), level_(level) {
    if (compressor_ == nullptr) throw std::runtime_error("libdeflate could not start a compressor");
}

PngDeflater::~PngDeflater() {
    libdeflate_free_compressor(compressor_);
    // The unique_ptr frees only the struct; zlib's own allocations need deflateEnd, and exist only
    // if a stream was started.
    if (stream_) deflateEnd(stream_.get());
}

z_stream_s& PngDeflater::stream() {
    if (!stream_) {
        // make_unique zeroes the struct, which selects zlib's default allocators. It moves into
        // stream_ only after deflateInit succeeds, so the destructor never ends a stream that was
        // not started.
        auto stream = std::make_unique<z_stream_s>();
        if (deflateInit(stream.get(), level_) != Z_OK) throw std::runtime_error("zlib could not start a stream");
        stream_ = std::move(stream);
    } else {
        deflateReset(stream_.get());
    }
    return *stream_;
}

PngImageData::PngImageData(std::string& out, std::string_view type, std::uint32_t* sequence)
    : own_(std::make_unique<PngDeflater>()), deflater_(*own_), out_(out), type_(type), sequence_(sequence) {}

PngImageData::PngImageData(PngDeflater& deflater, std::string& out, std::string_view type, std::uint32_t* sequence)
    : deflater_(deflater), out_(out), type_(type), sequence_(sequence) {
    // finish() leaves the previous image's rows in place, so they are dropped here; the buffer
    // keeps its capacity.
    deflater_.rows_.clear();
}

void PngImageData::add(const std::uint8_t* bytes, std::size_t size) {
    std::vector<std::uint8_t>& rows = deflater_.rows_;
    if (!streaming_ && rows.size() + size <= PngDeflater::gather_limit) {
        // Room for the most it gathers, taken once: pages never written to
        // take no memory, and a growing buffer would hold two copies.
        if (rows.capacity() < PngDeflater::gather_limit) rows.reserve(PngDeflater::gather_limit);
        rows.insert(rows.end(), bytes, bytes + size);
        return;
    }
    if (!streaming_) {
        streaming_ = true;
        deflater_.stream();
        deflater_.compressed_.resize(PngDeflater::chunk_limit);
        // The gathered rows go in ahead of the new bytes to keep the image in order. The output
        // buffer is sized first, as stream_rows writes straight into it.
        stream_rows(rows.data(), rows.size(), false);
        rows.clear();
    }
    stream_rows(bytes, size, false);
}

void PngImageData::finish() {
    if (finished_) return;
    finished_ = true;
    if (streaming_) {
        stream_rows(nullptr, 0, true);
        return;
    }
    const std::vector<std::uint8_t>& rows = deflater_.rows_;
    std::vector<std::uint8_t>& compressed = deflater_.compressed_;
    // With room for the worst case, a result of 0 can only mean failure, not a buffer that is too
    // small.
    compressed.resize(libdeflate_zlib_compress_bound(deflater_.compressor_, rows.size()));
    const std::size_t size =
        libdeflate_zlib_compress(deflater_.compressor_, rows.data(), rows.size(), compressed.data(), compressed.size());
    if (size == 0) throw std::runtime_error("libdeflate failed to compress");
    emit_chunks(compressed.data(), size);
}

// Runs zlib until it has taken all of `bytes` (or, finishing, ended the
// stream), handing over a chunk whenever its buffer is full.
void PngImageData::stream_rows(const std::uint8_t* bytes, std::size_t size, bool finish) {
    z_stream& stream = *deflater_.stream_;
    std::uint8_t* buffer = deflater_.compressed_.data();
    do {
        // avail_in is narrower than size_t may be, so input goes in by parts of at most 1 GiB. The
        // do loop also runs once for size 0, which finish() relies on.
        const std::size_t part = std::min<std::size_t>(size, 1u << 30);
        stream.next_in = const_cast<Bytef*>(bytes);
        stream.avail_in = static_cast<uInt>(part);
        bytes += part;
        size -= part;
        // Z_FINISH waits for the last part, since zlib accepts no further input after it.
        const int flush = finish && size == 0 ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            if (streamed_ == PngDeflater::chunk_limit) {
                emit_chunk(buffer, streamed_);
                streamed_ = 0;
            }
            // streamed_ carries over between calls, so small adds share a chunk: with 60000 bytes
            // waiting, zlib gets the remaining 5536.
            stream.next_out = buffer + streamed_;
            stream.avail_out = static_cast<uInt>(PngDeflater::chunk_limit - streamed_);
            const int result = deflate(&stream, flush);
            streamed_ = PngDeflater::chunk_limit - stream.avail_out;
            if (result == Z_STREAM_END) {
                if (streamed_ > 0) emit_chunk(buffer, streamed_);
                return;
            }
            // Z_BUF_ERROR only says that no progress was possible, as when a full buffer was
            // emptied and zlib had nothing more to write.
            if (result != Z_OK && result != Z_BUF_ERROR) throw std::runtime_error("zlib failed to compress");
            // A full buffer may mean that zlib holds more output, so the loop goes round again
            // even with all input taken. When finishing, only Z_STREAM_END leaves it.
            if (flush == Z_NO_FLUSH && stream.avail_in == 0 && stream.avail_out > 0) break;
        }
    } while (size > 0);
}

void PngImageData::emit_chunks(const std::uint8_t* bytes, std::size_t size) {
    do {
        // 150000 bytes become chunks of 65536, 65536 and 18928.
        const std::size_t part = std::min(size, PngDeflater::chunk_limit);
        emit_chunk(bytes, part);
        bytes += part;
        size -= part;
    } while (size > 0);
}

void PngImageData::emit_chunk(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view compressed(reinterpret_cast<const char*>(bytes), size);
    if (sequence_ != nullptr) {
        std::string data;
        data.reserve(size + 4);
        // The number counts chunks, not images, and is part of the data, so the CRC covers it.
        append_png_number(data, (*sequence_)++);
        data += compressed;
        append_png_chunk(out_, type_, data);
    } else {
        append_png_chunk(out_, type_, compressed);
    }
}

}  // namespace varnook
