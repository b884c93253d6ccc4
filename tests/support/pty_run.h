// Runs build/varnook in a pseudo-terminal that is its controlling terminal,
// and collects what it sends there.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace varnook::testing {

struct PtyOptions {
    std::vector<std::string> arguments;   // after the program's name
    std::string term = "xterm-256color";
    int columns = 80;
    int rows = 25;
    // Standard input: the terminal (empty), or a file to redirect from.
    std::string input_file;
    // When set, standard input is a pipe that the test writes to.
    bool input_pipe = false;
    // When set, standard output goes to this file instead of the terminal.
    std::string output_file;
    std::vector<std::string> extra_environment;  // NAME=VALUE
};

class PtyRun {
public:
    explicit PtyRun(const PtyOptions& options);
    ~PtyRun();
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    // Reads what arrives until `output()` holds `text` (true), or until the
    // time is up or the program ended (false).
    bool wait_for(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits until the program is blocked reading from `fd` (true), or the
    // time is up (false).
    bool wait_until_reading(int fd, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Types bytes on the terminal (Ctrl-C is "\x03").
    void type(const std::string& bytes);
    // Writes to the standard input pipe; closes it when `close` is set.
    void feed(const std::string& bytes, bool close = false);
    // Sends a signal to the program.
    void send_signal(int signal_number);
    // Waits for the end (killing the program after `limit`), reading all it
    // sent; returns the exit code, or 128 + the signal that ended it.
    int finish(std::chrono::milliseconds limit = std::chrono::seconds(30));

    const std::string& output() const { return output_; }
    const std::string& error_output() const { return error_output_; }
    // The terminal's modes before the program started and after it ended.
    const termios& modes_before() const { return before_; }
    termios modes_now() const;
    pid_t pid() const { return pid_; }

private:
    void pump(int timeout_ms);

    int master_ = -1;
    int error_pipe_ = -1;
    int input_pipe_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    termios before_{};
    std::string output_;
    std::string error_output_;
};

// The modes a test compares before and after a run.
bool same_modes(const termios& a, const termios& b);

}  // namespace varnook::testing
