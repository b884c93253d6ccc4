// The process's signals: one list of the handled ones, one set-up, handlers
// that only mark, and the main flow's work for what they marked.
//
// The handlers store a flag (errno kept) and nothing else, except for the
// synchronous faults, which put the terminal's modes back with one
// tcsetattr and end the process as the fault would. The main flow acts on
// the marks where it wakes: an interrupted sleep, read, open, write or wait.
#pragma once

#include <csignal>
#include <functional>
#include <span>

#include <termios.h>

namespace varnook {

enum class SignalRole {
    break_key,  // Ctrl-C: the console's break key
    ending,     // ends the process as the signal would, once the terminal is given back
    stop,       // the terminal given back, a stop (or none, where the system drops it), the terminal taken again
    continued,  // a stop not yet taken is off (as the system drops a pending stop); the display is drawn again
    redraw,     // the display is lost (a resize): drawn again
    fault,      // a synchronous fault: modes back in the handler, then the fault's own end
    ignored,    // ignored for the run (a vanished display shows as a failed write)
};

struct HandledSignal {
    int number;
    SignalRole role;
};

// Every signal whose disposition the program changes.
inline constexpr HandledSignal handled_signals[] = {
    {SIGINT, SignalRole::break_key},
    {SIGHUP, SignalRole::ending},    {SIGTERM, SignalRole::ending},   {SIGQUIT, SignalRole::ending},
    {SIGUSR1, SignalRole::ending},   {SIGUSR2, SignalRole::ending},   {SIGALRM, SignalRole::ending},
    {SIGVTALRM, SignalRole::ending}, {SIGPROF, SignalRole::ending},   {SIGXCPU, SignalRole::ending},
#ifdef SIGPWR
    {SIGPWR, SignalRole::ending},
#endif
    {SIGTSTP, SignalRole::stop},
    {SIGCONT, SignalRole::continued}, {SIGWINCH, SignalRole::redraw},
    {SIGSEGV, SignalRole::fault},    {SIGBUS, SignalRole::fault},     {SIGFPE, SignalRole::fault},
    {SIGILL, SignalRole::fault},     {SIGABRT, SignalRole::fault},
    {SIGPIPE, SignalRole::ignored},
};

// How the main flow gives the terminal back and takes it again; set by the
// program's start-up once its display exists.
struct TerminalHandover {
    std::function<void()> give_back;   // the default pen (bounded wait) and the modes found, at once
    std::function<void()> take_again;  // the run's modes again, and a repaint at the next chance
};

// Saves every handled signal's disposition, installs the marking handlers
// (a signal found ignored stays ignored, SIGINT included, but SIGCONT,
// which continues the process whatever it is told), ignores SIGPIPE,
// and unblocks them all. Runs once, before the terminal's modes are taken.
void install_signal_handlers();

void set_terminal_handover(TerminalHandover handover);

// The modes that a synchronous fault puts back on `fd`; the device tells
// them before it first changes them.
void keep_modes_for_faults(int fd, const termios& found);

// Acts on the marks: an ending signal ends the process (the exit's order:
// signals blocked, terminal given back, dispositions as found, then the
// signal again); a stop gives the terminal back, stops, and takes the
// terminal again on continue, or at once when the system drops the stop (an
// orphaned process group). Returns when nothing ends the process. An
// entry from inside one that is running returns at once.
void act_on_signals();

// The exit's first and last steps on signals: every handled asynchronous
// signal blocked; every disposition as found.
void block_handled_signals();
void restore_signal_dispositions();

// True once when the display was lost (continued after a stop, resized)
// since the last call.
bool take_display_lost();

// Waits until `fd` is ready for `events` (poll), `timeout_ms` at most (-1:
// no limit), with the handled signals let in only during the wait itself, so
// that a mark made just before it cannot be slept through. Returns as poll
// does; -1 with EINTR when a signal came or was already marked.
int wait_for_descriptor(int fd, short events, int timeout_ms);

}  // namespace varnook
