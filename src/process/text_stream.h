// The standard output stream: a 128-byte buffer and a table of routines that
// the stream's driver fills in (the console, for standard output).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace varnook {

class TextStream;

// What a driver does for its stream. `transfer` takes the buffered bytes and
// empties the buffer; `flush` runs at the end of every write; `close` runs
// once, after the last transfer, when the stream is closed.
struct TextStreamRoutines {
    std::function<void(TextStream&)> transfer;
    std::function<void(TextStream&)> flush;
    std::function<void(TextStream&)> close;
};

class TextStream {
public:
    static constexpr std::size_t buffer_size = 128;

    // `io_error` is the input's error code: while it is non-zero, every
    // write is dropped whole.
    explicit TextStream(const std::uint16_t& io_error) : io_error_(io_error) {}

    // One write: its bytes are handed to the driver at its end, and earlier
    // whenever the buffer fills.
    void write(std::span<const std::uint8_t> bytes);
    void write(std::uint8_t byte) {
        // The usual case, one byte with room for it, without the general loop.
        if (io_error_ == 0 && is_open && count_ < buffer_size && routines.flush) {
            buffer_[count_++] = byte;
            routines.flush(*this);
            return;
        }
        write(std::span<const std::uint8_t>(&byte, 1));
    }

    // Hands over what is still buffered and runs the driver's close step; the
    // stream is closed only once that is done, so a close entered again from
    // inside it flushes and closes again. A closed stream is not touched.
    void close();

    // The bytes waiting in the buffer, for the driver's transfer.
    std::span<const std::uint8_t> pending() const { return {buffer_.data(), count_}; }
    void mark_empty() { count_ = 0; }

    bool is_open = false;
    TextStreamRoutines routines;

private:
    void transfer() {
        if (routines.transfer) routines.transfer(*this); else mark_empty();
    }

    const std::uint16_t& io_error_;
    std::array<std::uint8_t, buffer_size> buffer_{};
    std::size_t count_ = 0;
};

}  // namespace varnook
