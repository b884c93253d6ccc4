#include "terminal/signals.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "terminal/device.h"

namespace varnook {
namespace {

// What the handlers need, copied here since a handler can reach nothing else.
struct HandlerState {
    int fd = -1;
    bool modes_taken = false;
    termios found{};
    termios running{};
    char reset_pen[64] = {};
    std::size_t reset_length = 0;
};

HandlerState handler_state;
volatile std::sig_atomic_t display_lost = 0;

// Gives the terminal back as found: the default pen, the found modes.
void give_back_terminal() {
    if (handler_state.reset_length > 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(handler_state.fd, handler_state.reset_pen, handler_state.reset_length);
    }
    if (handler_state.modes_taken) tcsetattr(handler_state.fd, TCSADRAIN, &handler_state.found);
}

void set_handler(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal_number, &action, nullptr);
}

void on_ending_signal(int signal_number) {
    give_back_terminal();
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void on_stop_signal(int) {
    give_back_terminal();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop{};
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    // Going on after the continue.
    set_handler(SIGTSTP, on_stop_signal);
    if (handler_state.modes_taken) tcsetattr(handler_state.fd, TCSADRAIN, &handler_state.running);
    display_lost = 1;
}

void on_display_lost(int) { display_lost = 1; }

bool ignored_at_start(int signal_number) {
    struct sigaction found {};
    sigaction(signal_number, nullptr, &found);
    return found.sa_handler == SIG_IGN;
}

}  // namespace

void install_terminal_signals(const TerminalDevice& device, std::string_view reset_pen) {
    handler_state.fd = device.fd();
    handler_state.modes_taken = device.modes_taken();
    handler_state.found = device.found_modes();
    handler_state.running = device.run_modes();
    handler_state.reset_length = std::min(reset_pen.size(), sizeof handler_state.reset_pen - 1);
    std::copy_n(reset_pen.data(), handler_state.reset_length, handler_state.reset_pen);

    for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
        if (!ignored_at_start(signal_number)) set_handler(signal_number, on_ending_signal);
    }
    if (!ignored_at_start(SIGTSTP)) set_handler(SIGTSTP, on_stop_signal);
    set_handler(SIGCONT, on_display_lost);
    set_handler(SIGWINCH, on_display_lost);
}

bool take_display_lost() {
    if (display_lost == 0) return false;
    display_lost = 0;
    return true;
}

}  // namespace varnook
