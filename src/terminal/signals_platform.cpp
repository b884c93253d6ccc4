#include "terminal/signals_platform.h"

#include <poll.h>
#include <pthread.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#if defined(__linux__) && !defined(VARNOOK_PORTABLE)
#include <sys/syscall.h>
#define VARNOOK_LINUX_CALLS 1
#endif

namespace varnook {

void send_stop_to_this_thread() {
#ifdef VARNOOK_LINUX_CALLS
    syscall(SYS_tgkill, getpid(), gettid(), SIGTSTP);
#else
    pthread_kill(pthread_self(), SIGTSTP);
#endif
}

int poll_with_signal_mask(int fd, short events, int timeout_ms, const sigset_t& mask) {
    timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
#ifdef VARNOOK_LINUX_CALLS
    pollfd watched{fd, events, 0};
    return ppoll(&watched, 1, timeout_ms < 0 ? nullptr : &limit, &mask);
#else
    // pselect tells readable, writable and exceptional; poll's answer is
    // made of them (an error or a hang-up shows as ready, as poll says).
    if (fd < 0 || fd >= FD_SETSIZE) {
        errno = EBADF;
        return -1;
    }
    fd_set readable, writable, exceptional;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&exceptional);
    if (events & POLLIN) FD_SET(fd, &readable);
    if (events & POLLOUT) FD_SET(fd, &writable);
    FD_SET(fd, &exceptional);
    const int ready = pselect(fd + 1, &readable, &writable, &exceptional, timeout_ms < 0 ? nullptr : &limit, &mask);
    return ready > 0 ? 1 : ready;
#endif
}

}  // namespace varnook
