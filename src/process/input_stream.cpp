/*
 * Feeds the viewer's bytes from a source through one small block. open_input sets the handle, and
 * refill replaces the block once it is used up. Failures end up in the shared error code, which
 * then stops further reads; PosixByteSource deals with interrupted and non-blocking calls below
 * that level.
 */
#include "process/input_stream.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace varnook {
namespace {

// A failure must never be stored as 0, which would read as no error.
std::uint16_t error_code(int error) { return error != 0 ? static_cast<std::uint16_t>(error) : EIO; }

}  // namespace

int PosixByteSource::open_read_only(const std::string& name, int& error) {
    for (;;) {
        const int handle = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (handle >= 0) return handle;
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
        if (interrupted_) interrupted_();
    }
}

long PosixByteSource::read(int handle, std::uint8_t* buffer, std::size_t size, int& error) {
    for (;;) {
        const ssize_t count = ::read(handle, buffer, size);
        if (count >= 0) return count;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A source left non-blocking by whoever shares it: wait for its data.
            pollfd watched{handle, POLLIN, 0};
            // When poll itself fails, its errno falls through to the test below, so a signal
            // during the wait runs interrupted_ and the read is tried again.
            if (poll(&watched, 1, -1) >= 0) continue;
        }
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
        if (interrupted_) interrupted_();
    }
}

void InputStream::open_input(const std::string& argument) {
    mode = StreamMode::closed;
    handle = 0;
    position = 0;
    filled = 0;
    // Cut at the first NUL, where c_str() would end the name for open anyway.
    name = argument.substr(0, argument.find('\0'));
    mode = StreamMode::input;
    // Handle 0, set above, is already standard input.
    if (name.empty()) return;
    int error = 0;
    const int opened = source_.open_read_only(name, error);
    if (opened >= 0) {
        handle = opened;
    } else {
        io_error_ = error_code(error);
        mode = StreamMode::closed;
    }
}

void InputStream::refill() {
    int error = 0;
    const long count = source_.read(handle, buffer.data(), buffer_size, error);
    position = 0;
    if (count >= 0) {
        filled = static_cast<std::uint16_t>(count);
    } else {
        filled = 0;
        io_error_ = error_code(error);
    }
}

bool InputStream::byte_available_after_checks() {
    if (io_error_ != 0) return false;
    if (mode != StreamMode::input) {
        io_error_ = not_open_for_input;
        return false;
    }
    if (position == filled) refill();
    // A read of 0 bytes leaves both at 0, which means the end; this is not remembered, so a later
    // call asks the source again.
    return position != filled;
}


}  // namespace varnook
