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
    // Standard input or output closed when the program starts.
    bool close_input = false;
    bool close_output = false;
    // Standard error on the terminal instead of the pipe error_output() reads.
    bool error_on_terminal = false;
    // When cleared, the program's session takes no controlling terminal (the
    // terminal is still its standard input and output unless redirected).
    bool controlling_terminal = true;
    // SIGHUP ignored from the start, as under nohup.
    bool ignore_hangup = false;
    // The program runs under a session leader that only waits for it and
    // passes its end on, as under a shell that sends no SIGHUP on (nohup,
    // disown): a hang-up signals that leader, never the program. pid() is the
    // leader's then.
    bool under_session_leader = false;
    // The program runs in a process group of its own, the terminal's
    // foreground one, under a session leader that only waits for it (as a
    // job-control shell starts a job): a stop by SIGTSTP really stops it.
    // pid() is the leader's then, program_pid() the program's.
    bool job_control = false;
    // Signals ignored, and signals blocked, when the program starts.
    std::vector<int> ignored_signals;
    std::vector<int> blocked_signals;
    // Standard input (the pipe) is non-blocking, as another program sharing
    // it may leave it.
    bool input_nonblocking = false;
    // When the tests run as root, the program runs as the user nobody, so
    // that permission bits stop it; unprivileged_runs_possible() tells whether
    // that user can start the program at all.
    bool unprivileged = false;
    // The program's working folder; empty: the test's own.
    std::string working_directory;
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
    // Waits until the program is blocked opening a file (true), or the time is up (false).
    bool wait_until_opening(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits, reading nothing from the terminal, until the program sleeps in a
    // pause (true), or the time is up (false): what it wrote stays queued.
    bool wait_until_pausing_unread(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits, reading nothing from the terminal, until the program waits for
    // the terminal to take its output (true), or the time is up (false).
    bool wait_until_output_blocked(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Reads what arrives until `done(output())` holds (true), or until the
    // time is up or the program ended (false).
    bool wait_until(const std::function<bool(const std::string&)>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Closes the terminal's master side: the terminal vanishes under the
    // program. Nothing more arrives in output() after it.
    void hang_up();
    // Types bytes on the terminal (Ctrl-C is "\x03").
    void type(const std::string& bytes);
    // Writes to the standard input pipe; closes it when `close` is set.
    void feed(const std::string& bytes, bool close = false);
    // Sends a signal to the program.
    void send_signal(int signal_number);
    // Gives the terminal a new size; the terminal signals the program (SIGWINCH).
    void resize(int columns, int rows);
    // Waits for the end (killing the program after `limit`), reading all it
    // sent; returns the exit code, or 128 + the signal that ended it.
    int finish(std::chrono::milliseconds limit = std::chrono::seconds(30));

    const std::string& output() const { return output_; }
    const std::string& error_output() const { return error_output_; }
    // The terminal's modes before the program started and after it ended.
    const termios& modes_before() const { return before_; }
    termios modes_now() const;
    pid_t pid() const { return pid_; }
    // The program itself (not a session leader above it).
    pid_t program_pid() const { return program_pid_ > 0 ? program_pid_ : pid_; }
    // Waits until the program is stopped (true), or the time is up (false).
    bool wait_until_stopped(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits until the program runs again after a stop (true), or the time is up (false).
    bool wait_until_running(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    void pump(int timeout_ms);
    // Waits until the program is blocked in `call` (or `other_call`) with `argument` first.
    bool wait_until_in_call(long call, const char* argument, std::chrono::milliseconds limit, bool read = true,
                            long other_call = -1);
    bool wait_until_state(bool stopped, std::chrono::milliseconds limit);

    int master_ = -1;
    int error_pipe_ = -1;
    int input_pipe_ = -1;
    pid_t pid_ = -1;
    pid_t program_pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    termios before_{};
    std::string output_;
    std::string error_output_;
};

// The modes a test compares before and after a run.
bool same_modes(const termios& a, const termios& b);

// True when the tests do not run as root, or when the user nobody can start
// build/varnook (every folder on its way open to others).
bool unprivileged_runs_possible();

}  // namespace varnook::testing
