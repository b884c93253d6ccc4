#include "terminal/break_input.h"

#include <poll.h>

#include <cerrno>

#include "terminal/read_platform.h"

namespace varnook {
namespace {

constexpr std::uint8_t ctrl_c = 3;
// Telnet's commands (RFC 854).
constexpr std::uint8_t iac = 255;
constexpr std::uint8_t interrupt_process = 244;
constexpr std::uint8_t subnegotiation_begin = 250;
constexpr std::uint8_t subnegotiation_end = 240;
constexpr std::uint8_t will = 251;  // WILL, WONT, DO and DONT (251-254) take an option byte
// The most reads of one check: a caller who types without end cannot hold up the show.
constexpr int most_reads_a_check = 16;

}  // namespace

bool BreakInput::read_waiting() {
    bool found = false;
    std::uint8_t buffer[256];
    for (int reads = 0; !closed_ && reads < most_reads_a_check; ++reads) {
        // Asked first without waiting (the descriptor's flags are its other users' too).
        pollfd watched{fd_, POLLIN, 0};
        const int ready = ::poll(&watched, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) break;
        if (ready < 0 || (watched.revents & POLLNVAL) != 0) {
            closed_ = true;
            break;
        }
        // Read without waiting all the same: another reader (a board that
        // shares the caller's input with its door) may take the bytes first.
        const long count = read_without_waiting(fd_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (count <= 0) {
            closed_ = true;  // the input's end, or an input that cannot be read: no break comes from it
            break;
        }
        found = take({buffer, static_cast<std::size_t>(count)}) || found;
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
