#include "terminal/monotonic_pause.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <algorithm>
#include <cstdint>

namespace varnook {
namespace {

constexpr long long nanoseconds_per_ms = 1'000'000;
constexpr long long greatest_lag_ns = 10 * nanoseconds_per_ms;

timespec to_timespec(long long ns) {
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// Makes the calling thread's sleeps end on time when processors are busy:
// timers without slack (not up to 50 us late), and, where the kernel takes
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

}  // namespace

long long monotonic_now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

MonotonicPause::MonotonicPause(std::function<void()> woken) : woken_(std::move(woken)) {
    ask_for_punctual_wakeups();
}

void MonotonicPause::pause_ms(unsigned milliseconds) {
    if (milliseconds == 0) return;
    if (woken_) woken_();
    const long long length = milliseconds * nanoseconds_per_ms;
    const long long now = monotonic_now_ns();
    const bool chained = milliseconds == chain_length_ms_ && now - deadline_ns_ <= greatest_lag_ns;
    if (chained) {
        deadline_ns_ = std::max(deadline_ns_ + length, last_end_ns_ + length * 95 / 100);
    } else {
        deadline_ns_ = now + length;
        chain_length_ms_ = milliseconds;
    }
    const timespec until = to_timespec(deadline_ns_);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        if (woken_) woken_();
    }
    last_end_ns_ = monotonic_now_ns();
}

}  // namespace varnook
