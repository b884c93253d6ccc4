/*
 * Sleeps towards deadlines on the monotonic clock, carrying the last deadline and end time from
 * one pause to the next so that small delays do not add up.
 */
#include "terminal/monotonic_pause.h"

#include <ctime>

#include <algorithm>

#include "terminal/pause_platform.h"

namespace varnook {
namespace {

constexpr long long nanoseconds_per_ms = 1'000'000;
constexpr long long greatest_lag_ns = 10 * nanoseconds_per_ms;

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
        // With 20 ms pauses, a last deadline of 100 ms and an end at 104 ms give max(120, 104 +
        // 19) = 123 ms.
        deadline_ns_ = std::max(deadline_ns_ + length, last_end_ns_ + length * 95 / 100);
    } else {
        deadline_ns_ = now + length;
        chain_length_ms_ = milliseconds;
    }
    // The clock is read again for each try, since a sleep may be measured from the time left.
    while (!sleep_until_monotonic(deadline_ns_, monotonic_now_ns())) {
        if (woken_) woken_();
    }
    last_end_ns_ = monotonic_now_ns();
}

}  // namespace varnook
