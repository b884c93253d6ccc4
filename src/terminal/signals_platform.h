// The calls of signals.cpp that are not in every POSIX system, each with a
// portable fallback (built on Linux too with VARNOOK_PORTABLE=ON, so that
// the fallbacks are tested here).
#pragma once

#include <csignal>

namespace varnook {

// Sends SIGTSTP to the calling thread alone, so that it stays pending there
// while the thread blocks it (tgkill; elsewhere pthread_kill).
void send_stop_to_this_thread();

// poll() on one descriptor with `mask` as the signal mask during the wait
// alone, set and put back atomically (ppoll; elsewhere pselect). A negative
// `timeout_ms` waits without limit. Returns as poll does.
int poll_with_signal_mask(int fd, short events, int timeout_ms, const sigset_t& mask);

}  // namespace varnook
