/*
 * Repeats write until all bytes are out, since one call may take only part of them.
 */
#include "process/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace varnook {

bool write_all(int fd, std::string_view bytes, int* error) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        // A count of 0 leaves errno unset, so EIO stands in for it.
        if (count <= 0) {
            if (error != nullptr) *error = count < 0 ? errno : EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

}  // namespace varnook
