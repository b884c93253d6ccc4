/*
 * Collects written bytes in a fixed buffer and passes them to the driver's routines when it fills,
 * at the end of a write and on closing.
 */
#include "process/text_stream.h"

#include <algorithm>

namespace varnook {

void TextStream::write(std::span<const std::uint8_t> bytes) {
    if (io_error_ != 0 || !is_open) return;
    for (;;) {
        // 300 bytes into an empty buffer go as 128, 128 and 44; transfer must empty the buffer, or
        // taken stays 0 and the loop never ends.
        const std::size_t taken = std::min(buffer_size - count_, bytes.size());
        std::copy_n(bytes.begin(), taken, buffer_.begin() + count_);
        count_ += taken;
        bytes = bytes.subspan(taken);
        if (bytes.empty()) break;
        transfer();  // the buffer is full and more bytes follow
    }
    if (routines.flush) routines.flush(*this); else transfer();
}

void TextStream::close() {
    if (!is_open) return;
    transfer();
    if (routines.close) routines.close(*this);
    is_open = false;
}

}  // namespace varnook
