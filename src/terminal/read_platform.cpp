#include "terminal/read_platform.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#if defined(__linux__) && !defined(VARNOOK_PORTABLE)
#include <sys/uio.h>
#define VARNOOK_LINUX_CALLS 1
#endif

namespace varnook {

long read_without_waiting(int fd, void* buffer, std::size_t size) {
    const ssize_t received = ::recv(fd, buffer, size, MSG_DONTWAIT);
    if (received >= 0 || errno != ENOTSOCK) return received;
#ifdef VARNOOK_LINUX_CALLS
    // The read's own "without waiting", for this call alone; a kernel or a
    // file that does not have it says EOPNOTSUPP.
    iovec piece{buffer, size};
    const ssize_t count = ::preadv2(fd, &piece, 1, -1, RWF_NOWAIT);
    if (count >= 0 || errno != EOPNOTSUPP) return count;
#endif
    return ::read(fd, buffer, size);
}

}  // namespace varnook
