// The display's file descriptor and its terminal modes.
#pragma once

#include <termios.h>

#include <functional>
#include <string_view>

#include "terminal/display_choice.h"

namespace varnook {

class TerminalDevice {
public:
    // The controlling terminal, on a descriptor above 2 and of its own
    // (non-blocking: a terminal that does not drain is waited for with
    // poll); without one, standard output when it is a terminal; else
    // standard output as a plain stream of terminal output. Standard output
    // itself when `choice` says so, or when it is automatic and standard
    // output is a socket (a caller's connection).
    static TerminalDevice open_display(DisplayChoice choice = DisplayChoice::automatic);

    // A device over a descriptor that is already open (for tests).
    explicit TerminalDevice(int fd);

    int fd() const { return fd_; }
    bool is_terminal() const { return is_terminal_; }

    // True when `other_fd` is a terminal and the same one as the display.
    bool shows_on_same_terminal(int other_fd) const;

    // The size the terminal reports; 0 x 0 when it reports none.
    int columns() const;
    int rows() const;

    // Saves the modes found and sets the run's own: no echo (nor of ^C), no
    // output processing (a line feed stays a bare line feed), and no flush of
    // the queues at Ctrl-C (what was sent before the break still arrives
    // whole; typed keys are thrown away by discard_typed_keys). Line mode,
    // signals and input processing stay as found. The modes found are told
    // to the fault handlers first. Modes change at once (TCSANOW): nothing
    // here waits for output to drain.
    void take_modes();
    // Puts the modes found back.
    void restore_modes() const;
    // Sets the run's modes again (after a stop and continue).
    void retake_modes() const;

    // Writes every byte; a terminal that is not ready (EAGAIN) is waited
    // for. A signal that cuts a write or a wait short runs `woken` (set by
    // the program), and the write goes on. False when the display fails (it
    // vanished, it was closed).
    bool write_all(std::string_view bytes) const;
    // From now on writes wait for the terminal only until a short time from
    // now is up, and then drop what is left (reported as written): the last
    // bytes of a run never hold up its end. `unhurry` waits without limit
    // again.
    void hurry();
    void unhurry() { deadline_ns_ = -1; }
    void set_woken(std::function<void()> woken) { woken_ = std::move(woken); }

    // True when the display is gone for good, asked without waiting: a
    // terminal hung up (its other side closed), a pipe without a reader, a
    // descriptor that is not open.
    bool gone() const;

    // Throws away typed keys not yet read.
    void discard_typed_keys() const;

    const termios& found_modes() const { return found_; }
    const termios& run_modes() const { return running_; }
    bool modes_taken() const { return modes_taken_; }

private:
    // Waits with poll until the terminal takes bytes (true; also when poll
    // fails, for the write to report); a signal that cuts the wait short runs
    // `woken`, and the wait goes on. False when hurried and the time is up.
    bool wait_until_writable() const;

    int fd_;
    bool is_terminal_;
    bool modes_taken_ = false;
    long long deadline_ns_ = -1;  // -1: writes wait without limit
    std::function<void()> woken_;
    termios found_{};
    termios running_{};
};

}  // namespace varnook
