// The pause on this platform: a sleep on the monotonic clock, with the
// scheduler asked for punctual wake-ups.
#pragma once

#include <functional>

#include "console/pause.h"

namespace varnook {

// Sleeps on the monotonic clock towards deadlines chained from one pause to
// the next of the same length, so that a run of pauses keeps its pace
// exactly without bursts: each deadline is the later of the previous
// deadline + n ms and the end of the previous pause + 0.95 n ms. A pause of
// another length than the one before, or one that starts more than 10 ms
// behind its chain (a stall, a stop and continue), starts a fresh chain from
// now, so lost time is never made up at length. It asks for timers without
// slack and short time slices, so that its wake-ups stay punctual when the
// processors are busy.
class MonotonicPause final : public Pause {
public:
    // `woken` runs as each pause begins and whenever a signal cuts the sleep
    // short (it may end the process); the sleep then goes on towards the same
    // deadline.
    explicit MonotonicPause(std::function<void()> woken = {});

    void pause_ms(unsigned milliseconds) override;

private:
    std::function<void()> woken_;
    unsigned chain_length_ms_ = 0;  // 0: no chain yet
    long long deadline_ns_ = 0;
    long long last_end_ns_ = 0;
};

// The time of the monotonic clock, in nanoseconds.
long long monotonic_now_ns();

}  // namespace varnook
