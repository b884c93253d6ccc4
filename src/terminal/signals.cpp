#include "terminal/signals.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "terminal/break_key.h"
#include "terminal/signals_platform.h"

namespace varnook {
namespace {

constexpr std::size_t handled_count = std::size(handled_signals);

// The marks, set by the handlers and taken by the main flow.
volatile std::sig_atomic_t ending_mark = 0;   // the number of the first ending signal, or 0
volatile std::sig_atomic_t stop_mark = 0;
volatile std::sig_atomic_t display_lost = 0;
volatile std::sig_atomic_t unseen_mark = 0;   // any mark since the last wait_for_descriptor

// What a fault handler puts back.
volatile std::sig_atomic_t fault_fd = -1;
termios fault_modes{};

std::array<struct sigaction, handled_count> found_dispositions{};
bool installed = false;
bool exiting = false;  // the exit has begun: nothing more is acted on
TerminalHandover handover;

// Where a fault handler runs when the stack itself overflowed.
alignas(16) std::uint8_t fault_stack[64 * 1024];

SignalRole role_of(int number) {
    for (const HandledSignal& handled : handled_signals) {
        if (handled.number == number) return handled.role;
    }
    return SignalRole::ignored;
}

void on_signal(int number) {
    const int saved_errno = errno;
    switch (role_of(number)) {
    case SignalRole::break_key: mark_break_key(); break;
    case SignalRole::ending:
        if (ending_mark == 0) ending_mark = number;
        break;
    case SignalRole::stop: stop_mark = 1; break;
    case SignalRole::continued:
        stop_mark = 0;
        display_lost = 1;
        break;
    case SignalRole::redraw: display_lost = 1; break;
    case SignalRole::fault:
    case SignalRole::ignored: break;
    }
    unseen_mark = 1;
    errno = saved_errno;
}

// Runs with the disposition already back at the default (SA_RESETHAND): the
// fault comes again on return, or the raised signal is taken then.
void on_fault(int number) {
    const int saved_errno = errno;
    if (fault_fd >= 0) tcsetattr(fault_fd, TCSANOW, &fault_modes);
    raise(number);
    errno = saved_errno;
}

sigset_t asynchronous_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const HandledSignal& handled : handled_signals) {
        if (handled.role != SignalRole::fault) sigaddset(&set, handled.number);
    }
    return set;
}

// A marking handler runs with every handled asynchronous signal held back,
// so that the marks are made in the order the signals are taken: a SIGCONT
// taken right after a SIGTSTP cannot run its handler inside the SIGTSTP's,
// before the stop is marked.
void set_disposition(int number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    if (handler == on_signal) {
        action.sa_mask = asynchronous_set();
    } else {
        sigemptyset(&action.sa_mask);
    }
    action.sa_flags = flags;  // no SA_RESTART: a blocking call ends at once with EINTR
    sigaction(number, &action, nullptr);
}

void install_handler(const HandledSignal& handled) {
    switch (handled.role) {
    case SignalRole::ignored: set_disposition(handled.number, SIG_IGN, 0); break;
    case SignalRole::fault: set_disposition(handled.number, on_fault, SA_RESETHAND | SA_ONSTACK); break;
    default: set_disposition(handled.number, on_signal, 0); break;
    }
}

// The main flow's stop: the terminal given back, SIGTSTP's own action taken
// (so that the shell sees a stop by SIGTSTP), and the terminal taken again
// after it, whether the stop happened or the system dropped it. The system
// drops it in an orphaned process group (a session leader under setsid, a
// job whose shell is gone): no continue follows then, so nothing here waits
// for one.
//
// The race with a continue. A continue discards every stop pending when it
// is sent, and clears the mark when its handler runs. So SIGTSTP is held
// back and sent to this thread first, with SIGCONT still let in: a continue
// before the send has run its handler by the time the mark is checked, and
// one after the send has discarded what was sent. Then every handled signal
// is held back and the mark checked:
//   - still set: no continue has come since the stop was asked, or one that
//     came after the send, whose handler waits held back. SIGTSTP alone is
//     let in, and its default action is taken before that call returns: a
//     stop that a continue ends, or nothing when the system dropped it or a
//     continue discarded it. Either way the call returns and the run goes on.
//   - cleared: a continue came after the stop was asked; what was sent may
//     still be pending (the continue came before the send) and must not stop
//     the run now: setting SIGTSTP ignored discards it. (A SIGTSTP sent in the
//     few instructions between that continue and the discard is lost with it.)
// Last, with SIGTSTP held back again, its handler is put back and the mark
// cleared, before the signals are let in again: a SIGTSTP sent after the stop
// is then marked by the handler and stops the run once more, and a SIGCONT
// held back runs its handler (the display is drawn again).
void take_stop() {
    if (handover.give_back) handover.give_back();
    sigset_t stop, previous;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_BLOCK, &stop, &previous);
    set_disposition(SIGTSTP, SIG_DFL, 0);
    send_stop_to_this_thread();
    const sigset_t handled = asynchronous_set();
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    if (stop_mark != 0) {
        sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop, if any, is taken here
        sigprocmask(SIG_BLOCK, &stop, nullptr);
    } else {
        set_disposition(SIGTSTP, SIG_IGN, 0);
    }
    set_disposition(SIGTSTP, on_signal, 0);
    stop_mark = 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (handover.take_again) handover.take_again();
    display_lost = 1;
}

[[noreturn]] void end_by_signal(int number) {
    block_handled_signals();
    if (handover.give_back) handover.give_back();
    restore_signal_dispositions();
    set_disposition(number, SIG_DFL, 0);
    raise(number);
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, number);
    sigprocmask(SIG_UNBLOCK, &ending, nullptr);
    _exit(128 + number);  // a signal whose default action does not end the process
}

}  // namespace

void install_signal_handlers() {
    stack_t alternate{};
    alternate.ss_sp = fault_stack;
    alternate.ss_size = sizeof fault_stack;
    sigaltstack(&alternate, nullptr);
    for (std::size_t i = 0; i < handled_count; ++i) {
        sigaction(handled_signals[i].number, nullptr, &found_dispositions[i]);
        // SIGCONT continues the process whatever its disposition: its handler
        // is what ends a stop's wait, so it is handled even when found ignored.
        if (found_dispositions[i].sa_handler != SIG_IGN || handled_signals[i].role == SignalRole::continued) {
            install_handler(handled_signals[i]);
        }
    }
    installed = true;
    const sigset_t set = asynchronous_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void set_terminal_handover(TerminalHandover given) { handover = std::move(given); }

void keep_modes_for_faults(int fd, const termios& found) {
    fault_fd = -1;
    fault_modes = found;
    fault_fd = fd;
}

void act_on_signals() {
    static bool acting = false;
    if (acting || exiting) return;
    acting = true;
    for (;;) {
        if (const int number = ending_mark; number != 0) end_by_signal(number);
        if (stop_mark == 0) break;
        take_stop();
    }
    acting = false;
}

void block_handled_signals() {
    exiting = true;
    const sigset_t set = asynchronous_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void restore_signal_dispositions() {
    if (!installed) return;
    for (std::size_t i = 0; i < handled_count; ++i) sigaction(handled_signals[i].number, &found_dispositions[i], nullptr);
}

bool take_display_lost() {
    if (display_lost == 0) return false;
    display_lost = 0;
    return true;
}

int wait_for_descriptor(int fd, short events, int timeout_ms) {
    const sigset_t set = asynchronous_set();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &set, &previous);
    int result = -1;
    int error = EINTR;
    if (unseen_mark == 0) {
        result = poll_with_signal_mask(fd, events, timeout_ms, previous);
        error = errno;
    }
    unseen_mark = 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return result;
}

}  // namespace varnook
