#include "terminal/break_key.h"

#include <csignal>

#include "console/console.h"

namespace varnook {
namespace {

// The console whose break key Ctrl-C is; a signal handler can reach it only
// through a variable of its own.
Console* break_console = nullptr;

void on_interrupt_signal(int) {
    if (break_console != nullptr) break_console->on_break_key();
}

}  // namespace

void install_break_key(Console& console) {
    break_console = &console;
    struct sigaction action {};
    action.sa_handler = on_interrupt_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait for input ends at once
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace varnook
