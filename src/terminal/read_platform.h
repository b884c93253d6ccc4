// The read of break_input.cpp that is not in every POSIX system, with a
// portable fallback (built on Linux too with VARNOOK_PORTABLE=ON, so that
// the fallback is tested here).
#pragma once

#include <cstddef>

namespace varnook {

// Reads up to `size` bytes from `fd` without waiting for them and without
// touching the descriptor's flags, which its other users share: recv with
// MSG_DONTWAIT on a socket; on anything else preadv2 with RWF_NOWAIT
// (Linux), else a plain read, which waits when nothing is there: call it
// only once poll has found bytes waiting. Returns as read does, -1 with
// EAGAIN when the bytes were gone.
long read_without_waiting(int fd, void* buffer, std::size_t size);

}  // namespace varnook
