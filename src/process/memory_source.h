// Bytes in memory as the input: one byte string serves as standard input,
// and named files are not there.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "process/input_stream.h"

namespace varnook {

class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::string_view bytes) : bytes_(bytes) {}

    int open_read_only(const std::string&, int& error) override {
        error = ENOENT;
        return -1;
    }
    long read(int, std::uint8_t* buffer, std::size_t size, int&) override {
        const std::size_t count = std::min(size, bytes_.size() - offset_);
        std::copy_n(bytes_.data() + offset_, count, buffer);
        offset_ += count;
        return static_cast<long>(count);
    }

private:
    std::string_view bytes_;
    std::size_t offset_ = 0;
};

}  // namespace varnook
