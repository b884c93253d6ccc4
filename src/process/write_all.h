// Writing a whole buffer to a file descriptor.
#pragma once

#include <string_view>

namespace varnook {

// Writes every byte of `bytes` to `fd`, retrying after signals; false when a
// write fails or writes nothing (the descriptor is closed, its reader gone).
bool write_all(int fd, std::string_view bytes);

}  // namespace varnook
