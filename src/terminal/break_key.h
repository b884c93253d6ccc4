// Ctrl-C as the console's break key.
#pragma once

namespace varnook {

class Console;

// Makes Ctrl-C (SIGINT) the break key of `console` for the rest of the run.
// A blocking call that the signal interrupts fails with EINTR.
void install_break_key(Console& console);

}  // namespace varnook
