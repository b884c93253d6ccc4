// The display's file descriptor and its terminal modes.
#pragma once

#include <termios.h>

#include <string_view>

namespace varnook {

class TerminalDevice {
public:
    // The controlling terminal, on a descriptor above 2; without one,
    // standard output when it is a terminal; else standard output as a plain
    // stream of terminal output.
    static TerminalDevice open_display();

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
    // signals and input processing stay as found.
    void take_modes();
    // Puts the modes found back.
    void restore_modes() const;
    // Sets the run's modes again (after a stop and continue).
    void retake_modes() const;

    // Writes every byte, retrying after signals; false when the display
    // fails (it vanished, it was closed).
    bool write_all(std::string_view bytes) const;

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
    int fd_;
    bool is_terminal_;
    bool modes_taken_ = false;
    termios found_{};
    termios running_{};
};

}  // namespace varnook
