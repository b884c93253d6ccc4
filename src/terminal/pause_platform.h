// The calls of monotonic_pause.cpp that are not in every POSIX system, each
// with a portable fallback (built on Linux too with VARNOOK_PORTABLE=ON, so
// that the fallbacks are tested here).
#pragma once

namespace varnook {

// Asks the scheduler for punctual wake-ups of the calling thread where the
// system has a way to (Linux: timers without slack, the shortest time
// slice); elsewhere nothing.
void ask_for_punctual_wakeups();

// Sleeps until the monotonic clock reads `deadline_ns` (clock_nanosleep to
// that time; elsewhere nanosleep for what is left). False when a signal cut
// the sleep short.
bool sleep_until_monotonic(long long deadline_ns, long long now_ns);

}  // namespace varnook
