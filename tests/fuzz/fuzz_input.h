// Reading a fuzzer's bytes front to back as the choices a target makes, the
// check a target makes of each input, and stopping a run with a message
// when a property fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace varnook::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    bool empty() const { return bytes_.empty(); }
    std::size_t left() const { return bytes_.size(); }

    // The next byte; 0 once the input is used up.
    std::uint8_t byte() {
        if (bytes_.empty()) return 0;
        const std::uint8_t value = bytes_.front();
        bytes_ = bytes_.subspan(1);
        return value;
    }
    // A number from 0 to limit - 1.
    int below(int limit) { return byte() % limit; }
    // The next `count` bytes, or as many as are left.
    std::span<const std::uint8_t> take(std::size_t count) {
        const std::span<const std::uint8_t> taken = bytes_.first(count < bytes_.size() ? count : bytes_.size());
        bytes_ = bytes_.subspan(taken.size());
        return taken;
    }
    // Everything that is left.
    std::span<const std::uint8_t> rest() { return take(bytes_.size()); }

private:
    std::span<const std::uint8_t> bytes_;
};

// The target's check of one input, which each target defines; libFuzzer's
// entry (fuzz_main.cpp) hands it every input the fuzzer makes.
void check_input(FuzzInput& input);

// Ends the run as a crash libFuzzer records, with what went wrong.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "property failed: %s\n", what.c_str());
    std::abort();
}

}  // namespace varnook::fuzz

// Checks a property; the message is built only when it fails.
#define FUZZ_CHECK(holds, message)                    \
    do {                                              \
        if (!(holds)) ::varnook::fuzz::fail(message); \
    } while (false)
