// The break key of a caller on a socket or a pipe: a byte 3 (Ctrl-C) read
// from it, or telnet's Interrupt Process (IAC IP), outside telnet's own
// commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace varnook {

// Reads what a caller types on `fd` without ever waiting for it; every
// other byte is thrown away.
class BreakInput {
public:
    explicit BreakInput(int fd) : fd_(fd) {}

    // Reads the bytes waiting now; true when they hold a break.
    bool read_waiting();
    // Goes through bytes as they came; true when they hold a break.
    bool take(std::span<const std::uint8_t> bytes);

private:
    // Where telnet's command syntax stands between bytes.
    enum class State : std::uint8_t { data, command, option, subnegotiation, subnegotiation_command };

    int fd_;
    bool closed_ = false;
    State state_ = State::data;
};

}  // namespace varnook
