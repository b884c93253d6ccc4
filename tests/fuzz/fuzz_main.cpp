// libFuzzer's entry, the same for every target: each input, as a FuzzInput,
// to the target's check.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varnook::fuzz::FuzzInput input(data, size);
    varnook::fuzz::check_input(input);
    return 0;
}
