// Ctrl-C as the console's break key.
#pragma once

namespace varnook {

class Console;

// Makes Ctrl-C (SIGINT, marked by the signal handlers) the break key of
// `console` for the rest of the run; a Ctrl-C that came before is passed on.
void install_break_key(Console& console);

// The SIGINT handler's mark: the console's break, or one kept for the
// console to come. Async-signal-safe.
void mark_break_key();

}  // namespace varnook
