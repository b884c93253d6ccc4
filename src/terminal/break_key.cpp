#include "terminal/break_key.h"

#include <csignal>

#include "console/console.h"

namespace varnook {
namespace {

// The console whose break key Ctrl-C is; a signal handler can reach it only
// through a variable of its own.
Console* volatile break_console = nullptr;
volatile std::sig_atomic_t early_break = 0;

}  // namespace

void mark_break_key() {
    if (Console* const console = break_console) {
        console->on_break_key();
    } else {
        early_break = 1;
    }
}

void install_break_key(Console& console) {
    break_console = &console;
    if (early_break != 0) console.on_break_key();
}

}  // namespace varnook
