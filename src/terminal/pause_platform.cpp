#include "terminal/pause_platform.h"

#include <cerrno>
#include <ctime>
#if defined(__linux__) && !defined(VARNOOK_PORTABLE)
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#define VARNOOK_LINUX_CALLS 1
#endif

namespace varnook {
namespace {

timespec to_timespec(long long ns) {
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

#ifdef VARNOOK_LINUX_CALLS
// Timers without slack (not up to 50 us late), and, where the kernel takes
// one (Linux 6.12 on), the shortest time slice, so that the thread gets a
// processor as soon as it wakes instead of after the running task's slice.
// Its share of the processors stays as it was; both are only asked for.
void ask_for_punctual_wakeups() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    struct {  // the kernel's struct sched_attr, which the C library does not declare
        std::uint32_t size, policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
        std::uint32_t utilisation_min, utilisation_max;
    } attributes{};
    if (syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0U) != 0) return;
    if (attributes.policy != SCHED_OTHER) return;
    attributes.size = sizeof attributes;
    attributes.flags = 0;
    attributes.runtime = 100'000;  // 0.1 ms, the least the kernel takes
    syscall(SYS_sched_setattr, 0, &attributes, 0U);
}

bool sleep_until_monotonic(long long deadline_ns, long long) {
    const timespec until = to_timespec(deadline_ns);
    return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != EINTR;
}
#else
void ask_for_punctual_wakeups() {}

bool sleep_until_monotonic(long long deadline_ns, long long now_ns) {
    if (deadline_ns <= now_ns) return true;
    const timespec left = to_timespec(deadline_ns - now_ns);
    return nanosleep(&left, nullptr) == 0 || errno != EINTR;
}
#endif

}  // namespace varnook
