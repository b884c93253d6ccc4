// Outputs written whole or not at all: each goes to a temporary file in its
// folder and is renamed into place. On SIGINT or SIGTERM the temporary files
// are removed and the signal's default action then ends the process.
#pragma once

#include <string>
#include <string_view>

namespace varnook {

// The most writers that can hold a temporary file at once.
inline constexpr int most_output_writers = 256;

// Installs the handlers of SIGINT and SIGTERM that remove the temporary files.
void guard_temporary_files();

// True once SIGINT or SIGTERM has come.
bool ending_by_signal();

// Writes `bytes` to `path` through a temporary file held in `writer`'s slot
// (0 to most_output_writers - 1; one writer a thread). On failure, nothing
// is left behind and `error` says why. A path that names a device or a pipe
// is written directly.
bool write_output_file(int writer, const std::string& path, std::string_view bytes, std::string& error);

// Writes all of `bytes` to a descriptor; false with `error` on failure.
bool write_all_to(int descriptor, std::string_view bytes, int& error);

}  // namespace varnook
