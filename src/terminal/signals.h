// The signals that concern the display: a stop, a continue, a resize, and
// the ones that end the process without passing through its exit.
#pragma once

#include <string_view>

namespace varnook {

class TerminalDevice;

// Installs the handlers for `device` (whose modes are taken):
// - SIGTSTP puts the found modes and the default pen back, stops, and on
//   continue sets the run's modes again;
// - SIGCONT and SIGWINCH mark the display as lost, to be drawn again;
// - SIGTERM, SIGHUP and SIGQUIT put the found modes and the default pen back
//   and end the process as the signal would.
// A signal found ignored at start stays ignored. `reset_pen` is kept (up to
// 63 bytes) for the handlers.
void install_terminal_signals(const TerminalDevice& device, std::string_view reset_pen);

// True once when the display was lost (continued after a stop, resized)
// since the last call.
bool take_display_lost();

}  // namespace varnook
