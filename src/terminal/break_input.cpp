#include "terminal/break_input.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace varnook {
namespace {

constexpr std::uint8_t ctrl_c = 3;
// Telnet's commands (RFC 854).
constexpr std::uint8_t iac = 255;
constexpr std::uint8_t interrupt_process = 244;
constexpr std::uint8_t subnegotiation_begin = 250;
constexpr std::uint8_t subnegotiation_end = 240;
constexpr std::uint8_t will = 251;  // WILL, WONT, DO and DONT (251-254) take an option byte

}  // namespace

bool BreakInput::read_waiting() {
    // FIONREAD asks without waiting, and leaves the descriptor's flags to its other users.
    int waiting = 0;
    if (closed_ || ioctl(fd_, FIONREAD, &waiting) != 0) {
        closed_ = true;
        return false;
    }
    bool found = false;
    std::uint8_t buffer[256];
    while (waiting > 0) {
        const std::size_t size = std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(waiting));
        // A socket is read without waiting even if someone else took its bytes first.
        ssize_t count = ::recv(fd_, buffer, size, MSG_DONTWAIT);
        if (count < 0 && errno == ENOTSOCK) count = ::read(fd_, buffer, size);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        found = take({buffer, static_cast<std::size_t>(count)}) || found;
        waiting -= static_cast<int>(count);
    }
    return found;
}

bool BreakInput::take(std::span<const std::uint8_t> bytes) {
    bool found = false;
    for (const std::uint8_t byte : bytes) {
        switch (state_) {
        case State::data:
            if (byte == iac) state_ = State::command;
            else if (byte == ctrl_c) found = true;
            break;
        case State::command:
            if (byte == interrupt_process) found = true;
            if (byte == subnegotiation_begin) state_ = State::subnegotiation;
            else if (byte >= will && byte < iac) state_ = State::option;
            else state_ = State::data;  // IAC IAC is a data byte 255; the rest are two bytes long
            break;
        case State::option: state_ = State::data; break;
        case State::subnegotiation:
            if (byte == iac) state_ = State::subnegotiation_command;
            break;
        case State::subnegotiation_command:
            state_ = byte == subnegotiation_end ? State::data : State::subnegotiation;
            break;
        }
    }
    return found;
}

}  // namespace varnook
