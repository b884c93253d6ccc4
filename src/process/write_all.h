// Writing a whole buffer to a file descriptor.
#pragma once

#include <string_view>

namespace varnook {

// Writes every byte of `bytes` to `fd`, retrying after signals; false when a
// write fails or writes nothing (the descriptor is closed, its reader gone),
// with the error number in `error` when one is given.
bool write_all(int fd, std::string_view bytes, int* error = nullptr);

}  // namespace varnook
