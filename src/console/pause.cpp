/*
 * Sleeps until absolute deadlines on the monotonic clock, so that a run of equal pauses keeps its
 * pace instead of adding up small delays.
 */
#include "console/pause.h"

#include <cerrno>
#include <ctime>

#include <algorithm>

namespace varnook {
namespace {

constexpr long long nanoseconds_per_ms = 1'000'000;
constexpr long long greatest_lag_ns = 10 * nanoseconds_per_ms;

timespec to_timespec(long long ns) {
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

long long monotonic_now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

MonotonicPause::MonotonicPause(std::function<void()> interrupted) : interrupted_(std::move(interrupted)) {}

void MonotonicPause::pause_ms(unsigned milliseconds) {
    if (milliseconds == 0) return;
    const long long length = milliseconds * nanoseconds_per_ms;
    const long long now = monotonic_now_ns();
    // Another length, or a start more than 10 ms past the last deadline, begins a new chain from
    // now.
    const bool chained = milliseconds == chain_length_ms_ && now - deadline_ns_ <= greatest_lag_ns;
    if (chained) {
        // Catches up by at most 5% of a pause: for 100 ms, due at 1000 but ended at 1008, the next
        // deadline is 1103, not 1100.
        deadline_ns_ = std::max(deadline_ns_ + length, last_end_ns_ + length * 95 / 100);
    } else {
        deadline_ns_ = now + length;
        chain_length_ms_ = milliseconds;
    }
    const timespec until = to_timespec(deadline_ns_);
    // After a signal the same deadline is waited for again, so interruptions do not add up.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        if (interrupted_) interrupted_();
    }
    last_end_ns_ = monotonic_now_ns();
}

}  // namespace varnook
