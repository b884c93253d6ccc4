// The input stream: the viewed bytes, handed out one at a time from a
// 128-byte block, with the end rules the viewer relies on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace varnook {

// How the stream reaches its source. `open_read_only` and `read` return -1
// and set `error` (non-zero) on failure.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual int open_read_only(const std::string& name, int& error) = 0;
    virtual long read(int handle, std::uint8_t* buffer, std::size_t size, int& error) = 0;
};

// Files, pipes and terminals through POSIX calls. A call cut short by a
// signal runs `interrupted` and is then made again; `interrupted` may end the
// process instead (a break). A read that finds no data on a non-blocking
// source waits for it with poll.
class PosixByteSource final : public ByteSource {
public:
    explicit PosixByteSource(std::function<void()> interrupted = {}) : interrupted_(std::move(interrupted)) {}
    int open_read_only(const std::string& name, int& error) override;
    long read(int handle, std::uint8_t* buffer, std::size_t size, int& error) override;

    std::function<void()> interrupted_;
};

enum class StreamMode { closed, input };

// The error code of a call on a stream that is not open for input.
constexpr std::uint16_t not_open_for_input = 104;

// The byte that ends the data (Ctrl-Z), and what a read past the end gives.
constexpr std::uint8_t end_of_file_byte = 26;

class InputStream {
public:
    static constexpr std::size_t buffer_size = 128;

    // `io_error` is the run's input error code, shared with standard output.
    InputStream(std::uint16_t& io_error, ByteSource& source) : io_error_(io_error), source_(source) {}

    // Opens the named file, or standard input when the name is empty. A
    // failure is recorded in `io_error` and leaves the stream closed.
    void open_input(const std::string& name);

    // True at the end of the data, after any failure, and when the next
    // byte is 26 (which then stays unread). Consumes nothing.
    bool at_end() { return !byte_available() || buffer[position] == end_of_file_byte; }

    // The next byte, consumed; 26 when there is none.
    std::uint8_t read_byte() { return byte_available() ? buffer[position++] : end_of_file_byte; }

    // The bytes of the block read and not yet handed out, as read_byte would
    // hand them out one by one with no read request: none after a failure or
    // on a stream not open for input. Consumed by moving `position` on.
    std::span<const std::uint8_t> block_waiting() const {
        if (io_error_ != 0 || mode != StreamMode::input) return {};
        return {buffer.data() + position, buffer.data() + filled};
    }

    StreamMode mode = StreamMode::closed;
    int handle = 0;
    std::string name;
    std::array<std::uint8_t, buffer_size> buffer{};
    std::uint16_t position = 0;
    std::uint16_t filled = 0;

private:
    // One read request for a whole buffer.
    void refill();
    // The tests that come first in both `at_end` and `read_byte`: true when
    // a byte is waiting in the buffer. The usual case, a byte in the buffer of
    // a stream without error, is decided here; the rest out of line.
    bool byte_available() {
        if (io_error_ == 0 && mode == StreamMode::input && position != filled) return true;
        return byte_available_after_checks();
    }
    bool byte_available_after_checks();

    std::uint16_t& io_error_;
    ByteSource& source_;
};

}  // namespace varnook
