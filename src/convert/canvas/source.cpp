#include "convert/canvas/source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "viewer/code_interpreter.h"

namespace varnook {

ModelSource::ModelSource(const std::uint8_t* data, std::size_t size, bool unix_lines)
    : data_(data), size_(size), unix_lines_(unix_lines) {}

ModelSource::ModelSource(int descriptor, std::uint64_t limit, bool unix_lines)
    : descriptor_(descriptor), left_(limit), block_(64 * 1024), unix_lines_(unix_lines) {}

int ModelSource::open_read_only(const std::string&, int& failure) {
    failure = ENOENT;
    return -1;
}

bool ModelSource::fill() {
    if (descriptor_ < 0 || left_ == 0 || error != 0) return false;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, block_.size()));
    for (;;) {
        const ssize_t count = ::read(descriptor_, block_.data(), want);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = errno;
            return false;
        }
        if (count == 0) {
            left_ = 0;
            return false;
        }
        left_ -= static_cast<std::uint64_t>(count);
        data_ = block_.data();
        size_ = static_cast<std::size_t>(count);
        offset_ = 0;
        return true;
    }
}

long ModelSource::read(int, std::uint8_t* buffer, std::size_t size, int&) {
    std::size_t count = 0;
    while (count < size) {
        if (lf_owed_) {
            buffer[count++] = 10;
            lf_owed_ = false;
            after_cr_ = false;
            continue;
        }
        if (offset_ == size_ && !fill()) break;
        if (!unix_lines_) {
            const std::size_t take = std::min(size - count, size_ - offset_);
            std::memcpy(buffer + count, data_ + offset_, take);
            offset_ += take;
            count += take;
            continue;
        }
        const std::uint8_t byte = data_[offset_++];
        if (byte == 10 && !after_cr_) {
            buffer[count++] = 13;
            lf_owed_ = true;
            continue;
        }
        after_cr_ = byte == 13;
        buffer[count++] = byte;
    }
    return static_cast<long>(count);
}

}  // namespace varnook

namespace varnook {

namespace {

// The first '@' or 26 in [from, end), else `end`: a look at each of the
// first bytes, as codes often come close together, then memchr.
const std::uint8_t* next_code_or_stop(const std::uint8_t* from, const std::uint8_t* end) {
    for (const std::uint8_t* const looked = from + std::min<std::ptrdiff_t>(end - from, 16); from != looked; ++from) {
        if (*from == code_marker || *from == end_of_file_byte) return from;
    }
    if (from == end) return end;
    const auto* lead = static_cast<const std::uint8_t*>(std::memchr(from, code_marker, static_cast<std::size_t>(end - from)));
    const std::uint8_t* const text_end = lead != nullptr ? lead : end;
    const auto* stop = static_cast<const std::uint8_t*>(std::memchr(from, end_of_file_byte, static_cast<std::size_t>(text_end - from)));
    return stop != nullptr ? stop : text_end;
}

}  // namespace

// The viewer's reading, without its screen: between codes a 26 stops it,
// and an '@' begins a code, which reads its bytes whatever they are (a 26
// too). It asks for more once the source has ended when a byte it needs,
// between codes or in one, lies past the end. The bytes are taken in large
// blocks.
bool viewer_stops_before_end(ByteSource& source) {
    constexpr std::size_t code_most = 5;  // '@' and at most four bytes
    std::vector<std::uint8_t> block(64 * 1024);
    std::size_t position = 0;
    std::size_t filled = 0;
    bool failed = false;
    // True when `count` bytes from `position` on are in the block, read in as needed.
    const auto have = [&](std::size_t count) {
        if (filled - position >= count) return true;
        if (failed) return false;
        std::memmove(block.data(), block.data() + position, filled - position);
        filled -= position;
        position = 0;
        while (filled < count) {
            int error = 0;
            const long read = source.read(0, block.data() + filled, block.size() - filled, error);
            if (read <= 0) {
                failed = read < 0;  // a failed read ends the reading, as the end does, but asks for nothing after it
                return false;
            }
            filled += static_cast<std::size_t>(read);
        }
        return true;
    };
    for (;;) {
        // While a whole code fits in what is left of the block: codes and
        // the text between them, without a look at the block's end for each.
        const std::uint8_t* next = block.data() + position;
        const std::uint8_t* const end = block.data() + filled;
        while (end - next >= static_cast<std::ptrdiff_t>(code_most)) {
            if (*next == code_marker) {
                next += code_reads_fourth(next[3]) ? code_most : code_most - 1;
            } else if (*next == end_of_file_byte) {
                return true;
            } else {
                next = next_code_or_stop(next, end);
            }
        }
        position = static_cast<std::size_t>(next - block.data());
        // One step near the end, with more read in as needed.
        if (!have(1)) return failed;
        const std::uint8_t* const from = block.data() + position;
        const std::uint8_t* const found = next_code_or_stop(from, block.data() + filled);
        position += static_cast<std::size_t>(found - from);
        if (position == filled) continue;
        if (*found == end_of_file_byte) return true;
        if (!have(code_most - 1)) return failed;
        const bool fourth = code_reads_fourth(block[position + 3]);
        if (fourth && !have(code_most)) return failed;
        position += fourth ? code_most : code_most - 1;
    }
}

}  // namespace varnook
