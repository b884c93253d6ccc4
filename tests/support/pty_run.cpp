/*
 * Starts the tested binary on a new pseudo-terminal and lets a test drive it from the master side.
 * The constructor forks, wires the descriptors and calls execve; after that output_ and
 * error_output_ grow only in pump(), so the waiting methods pump or sleep in short turns until a
 * deadline. The end of pid_ can be collected by waitpid only once, so whichever method sees it
 * first records it in ended_ and status_ for the others. finish() collects the remaining output
 * and turns that status into one number.
 */
#include "support/pty_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace varnook::testing {
namespace {

// Uses write and _exit, because a forked child that ended through exit() would flush copies of the
// test's stdio buffers and run its exit handlers. Once standard error is redirected, the text
// arrives in error_output().
[[noreturn]] void child_fail(const char* what) {
    const std::string text = std::string("pty child: ") + what + ": " + std::strerror(errno) + "\n";
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    _exit(127);
}

// The user and group of nobody.
struct Unprivileged {
    uid_t user = 65534;
    gid_t group = 65534;
};

// Keeps the default ids of Unprivileged when the user database has no entry for the name.
Unprivileged unprivileged_user() {
    Unprivileged nobody;
    if (const passwd* entry = getpwnam("nobody")) nobody = {entry->pw_uid, entry->pw_gid};
    return nobody;
}

// Gives up root for good.
void become(Unprivileged nobody) {
    // The user id goes last: once it is given up, the process may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(nobody.group) != 0 || setuid(nobody.user) != 0) child_fail("setuid");
}

// Forks: the program goes on in the new process, in the same (foreground)
// process group; this one stays the session leader, ignores what the
// terminal sends, waits, and ends as the program ended.
void stay_session_leader_of(pid_t program) {
    // Signals typed on the terminal reach its whole foreground group, this leader included, and
    // would end or stop it before the program. They are ignored only after the fork, so the
    // program keeps its own settings.
    for (const int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTSTP}) ::signal(signal_number, SIG_IGN);
    int status = 0;
    // A signal can interrupt the wait; only other errors give up.
    while (waitpid(program, &status, 0) < 0) {
        if (errno != EINTR) _exit(127);
    }
    // Ends by the same signal, so that the test's waitpid sees a death by signal. If raise()
    // returns, for instance because the signal is blocked, the exit code says the same: SIGTERM,
    // 15, gives 143.
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
        _exit(128 + WTERMSIG(status));
    }
    _exit(WEXITSTATUS(status));
}

// Returns only in the new process; the caller's own process stays behind as the leader and never
// comes back.
void stay_session_leader() {
    const pid_t program = fork();
    if (program < 0) child_fail("fork");
    if (program == 0) return;
    stay_session_leader_of(program);
}

// Forks: the program goes on in the new process, in a process group of its
// own that it makes the terminal's foreground one; this one stays the
// session leader, tells the program's pid on `report`, waits, and ends as
// the program ended.
void stay_job_control_leader(int report) {
    const pid_t program = fork();
    if (program < 0) child_fail("fork");
    if (program == 0) {
        ::close(report);
        // Parent and child both set the group, so it exists whichever of them runs first.
        setpgid(0, 0);
        sigset_t ttou, previous;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        // The new group is still in the background, where tcsetpgrp would raise SIGTTOU and stop
        // the process. The old mask is put back afterwards, since execve hands the mask on to the
        // program.
        sigprocmask(SIG_BLOCK, &ttou, &previous);
        // Standard input may be redirected, so the controlling terminal is opened by its own name.
        // Without one this fails, hence job_control needs controlling_terminal.
        const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
        if (tty < 0 || tcsetpgrp(tty, getpid()) != 0) child_fail("tcsetpgrp");
        ::close(tty);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        return;
    }
    setpgid(program, program);
    // The program is a grandchild of the test, which cannot learn its pid from its own fork.
    [[maybe_unused]] ssize_t ignored = ::write(report, &program, sizeof program);
    ::close(report);
    stay_session_leader_of(program);
}

}  // namespace

PtyRun::PtyRun(const PtyOptions& options) {
    int slave = -1;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    // The size is set on creation, so the program finds it from its first look.
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    // Runs started later must not hold this terminal's other side: hang_up()
    // hangs it up only when this is its last descriptor.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave, &before_);

    int error_pipe[2];
    int input_pipe[2] = {-1, -1};
    // Close-on-exec drops the pipes' own descriptors at execve, while the copies dup2 makes stay
    // open. A write end of the input pipe left in the program would keep it from ever seeing the
    // end of its input.
    if (pipe2(error_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (options.input_pipe && pipe2(input_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // The flag belongs to the open pipe end, not to the descriptor, so it survives dup2 and
    // execve.
    if (options.input_nonblocking) fcntl(input_pipe[0], F_SETFL, fcntl(input_pipe[0], F_GETFL) | O_NONBLOCK);
    int report[2] = {-1, -1};
    if (options.job_control && pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

    std::vector<std::string> argv_strings{VARNOOK_BINARY};
    argv_strings.insert(argv_strings.end(), options.arguments.begin(), options.arguments.end());
    // This is the whole environment; nothing is inherited from the test. An extra entry that
    // repeats a name is added beside the first, not put in its place.
    std::vector<std::string> env_strings{"TERM=" + options.term, "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                         "PATH=/usr/bin:/bin"};
    env_strings.insert(env_strings.end(), options.extra_environment.begin(), options.extra_environment.end());

    // Looked up before the fork, so the child reads no user database on its way to execve.
    const Unprivileged nobody = unprivileged_user();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        ::close(master_);  // the terminal's other side stays with the test alone, so that hang_up() hangs it up
        // A new session has no controlling terminal, which TIOCSCTTY requires. It also makes pid_
        // a process group id, which kill(-pid_) relies on.
        setsid();
        if (options.controlling_terminal && ioctl(slave, TIOCSCTTY, 0) != 0) child_fail("TIOCSCTTY");
        int in = slave;
        if (options.input_pipe) in = input_pipe[0];
        // A file takes precedence over the pipe when both are asked for.
        if (!options.input_file.empty()) {
            in = ::open(options.input_file.c_str(), O_RDONLY);
            if (in < 0) child_fail("open input");
        }
        int out = slave;
        if (!options.output_file.empty()) {
            out = ::open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0) child_fail("open output");
        }
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(options.error_on_terminal ? slave : error_pipe[1], STDERR_FILENO);
        if (slave > STDERR_FILENO) ::close(slave);
        // Closed only after the dup2 calls, which would otherwise fill the descriptors again.
        if (options.close_input) ::close(STDIN_FILENO);
        if (options.close_output) ::close(STDOUT_FILENO);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGHUP, options.ignore_hangup ? SIG_IGN : SIG_DFL);
        // Comes after the defaults above, so a listed SIGINT, SIGPIPE or SIGHUP does stay ignored.
        // Ignored signals remain so across execve.
        for (const int number : options.ignored_signals) ::signal(number, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int number : options.blocked_signals) sigaddset(&blocked, number);
        // Replaces the mask inherited from the test, so exactly the listed signals are blocked.
        sigprocmask(SIG_SETMASK, &blocked, nullptr);
        const rlimit no_core{0, 0};  // signals that dump core leave nothing behind
        setrlimit(RLIMIT_CORE, &no_core);
        std::vector<char*> argv;
        // The pointers lead into argv_strings and env_strings, which must stay unchanged until
        // execve.
        for (auto& s : argv_strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        // Comes after the redirections, so relative input and output paths start from the test's
        // folder, not from this one.
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) child_fail("chdir");
        if (options.under_session_leader) stay_session_leader();
        if (options.job_control) {
            ::close(report[0]);
            stay_job_control_leader(report[1]);
        }
        // Done after the forks and the opening of files, so only the program itself loses root,
        // not a leader above it.
        if (options.unprivileged && geteuid() == 0) become(nobody);
        execve(argv[0], argv.data(), envp.data());
        child_fail("execve");
    }
    ::close(slave);
    ::close(error_pipe[1]);
    if (options.job_control) {
        ::close(report[1]);
        // Blocks until the leader reports. If it fails first, the last write end closes and the
        // read comes up short; program_pid() then falls back to pid_.
        if (::read(report[0], &program_pid_, sizeof program_pid_) != sizeof program_pid_) program_pid_ = -1;
        ::close(report[0]);
    }
    error_pipe_ = error_pipe[0];
    if (options.input_pipe) {
        ::close(input_pipe[0]);
        input_pipe_ = input_pipe[1];
    }
    // pump() must never hang in a read, even if poll announced something that is no longer there.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(error_pipe_, F_SETFL, fcntl(error_pipe_, F_GETFL) | O_NONBLOCK);
}

PtyRun::~PtyRun() {
    if (!ended_ && pid_ > 0) {
        kill(-pid_, SIGKILL);  // the process group: the program and a session leader above it
        kill(pid_, SIGKILL);
        // Under job control the program has a process group of its own, which the kill of pid_'s
        // group does not reach.
        if (program_pid_ > 0) kill(program_pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, error_pipe_, input_pipe_}) {
        if (fd >= 0) ::close(fd);
    }
}

// Waits once, up to the timeout, and then takes at most 4096 bytes from each stream; callers loop
// for more.
void PtyRun::pump(int timeout_ms) {
    // poll skips a negative descriptor, so after hang_up() only the error pipe is watched.
    pollfd fds[2] = {{master_, POLLIN, 0}, {error_pipe_, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) <= 0) return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        // A hang-up can come with data still queued, so it is read too; an end or an error then
        // gives no count above zero and adds nothing.
        if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
        const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
        if (count > 0) (i == 0 ? output_ : error_output_).append(buffer, static_cast<std::size_t>(count));
    }
}

// Searches all output since the start, so text that came earlier succeeds at once, without
// reading.
bool PtyRun::wait_for(const std::string& text, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until) return false;
        if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        pump(ended_ ? 0 : 10);
        // The program may have written just before it ended, so there is one more read before
        // giving up.
        if (ended_ && output_.find(text) == std::string::npos) {
            pump(50);
            return output_.find(text) != std::string::npos;
        }
    }
    return true;
}

bool PtyRun::wait_until_reading(int fd, std::chrono::milliseconds limit) {
    char argument[16];
    // The kernel prints arguments in hexadecimal. On x86-64, where read is call 0, waiting on
    // descriptor 3 looks for a line starting "0 0x3 ".
    std::snprintf(argument, sizeof argument, "0x%x", fd);
    return wait_until_in_call(SYS_read, argument, limit);
}

bool PtyRun::wait_until_opening(std::chrono::milliseconds limit) {
    return wait_until_in_call(SYS_openat, nullptr, limit);
}

bool PtyRun::wait_until_output_blocked(std::chrono::milliseconds limit) {
    // ppoll, or pselect where the portable fallbacks are built (VARNOOK_PORTABLE).
    return wait_until_in_call(SYS_ppoll, nullptr, limit, false, SYS_pselect6);
}

bool PtyRun::wait_until_pausing_unread(std::chrono::milliseconds limit) {
    return wait_until_in_call(SYS_clock_nanosleep, nullptr, limit, false);
}

// Reads /proc/PID/syscall: the number of the call the program is blocked in, then its arguments.
bool PtyRun::wait_until_in_call(long call, const char* argument, std::chrono::milliseconds limit, bool read,
                                long other_call) {
    const std::string path = "/proc/" + std::to_string(program_pid()) + "/syscall";
    // The space after each number keeps a match whole: without it call 1 would also match 17. A
    // program that is not blocked shows "running", which matches neither text.
    std::string expected = std::to_string(call) + " ";
    // Without a second call both texts are the same, and the second comparison changes nothing.
    std::string other_expected = other_call < 0 ? expected : std::to_string(other_call) + " ";
    if (argument != nullptr) expected += std::string(argument) + " ";
    if (argument != nullptr) other_expected += std::string(argument) + " ";
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream file(path);
        std::string line;
        std::getline(file, line);
        if (line.rfind(expected, 0) == 0 || line.rfind(other_expected, 0) == 0) return true;
        if (read) {
            pump(5);
        } else {
            // Sleeps 5 ms without touching the terminal; reading would make room there and release
            // a program blocked on its output.
            poll(nullptr, 0, 5);
        }
    }
    return false;
}

bool PtyRun::wait_until(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done(output_)) {
        if (std::chrono::steady_clock::now() > until) return false;
        if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        pump(ended_ ? 50 : 10);
        // After the end one read of up to 50 ms has been made, and the condition decides on what
        // is there.
        if (ended_) return done(output_);
    }
    return true;
}

void PtyRun::hang_up() {
    // Takes what is waiting, since nothing can be read once the master side is closed.
    pump(0);
    ::close(master_);
    // Makes pump() and the destructor pass over the closed descriptor.
    master_ = -1;
}

void PtyRun::type(const std::string& bytes) {
    [[maybe_unused]] ssize_t ignored = ::write(master_, bytes.data(), bytes.size());
}

void PtyRun::feed(const std::string& bytes, bool close) {
    // Does nothing without an input pipe, or once it has been closed.
    if (input_pipe_ < 0) return;
    ::signal(SIGPIPE, SIG_IGN);  // a program that ended early fails the write, not the tests
    if (!bytes.empty()) {
        [[maybe_unused]] ssize_t ignored = ::write(input_pipe_, bytes.data(), bytes.size());
    }
    if (close) {
        ::close(input_pipe_);
        input_pipe_ = -1;
    }
}

void PtyRun::send_signal(int signal_number) { kill(program_pid(), signal_number); }

bool PtyRun::wait_until_stopped(std::chrono::milliseconds limit) { return wait_until_state(true, limit); }

bool PtyRun::wait_until_running(std::chrono::milliseconds limit) { return wait_until_state(false, limit); }

// Reads the state letter of /proc/PID/stat: T is stopped.
bool PtyRun::wait_until_state(bool stopped, std::chrono::milliseconds limit) {
    const std::string path = "/proc/" + std::to_string(program_pid()) + "/stat";
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream file(path);
        std::string line;
        std::getline(file, line);
        // The name may itself contain parentheses, so the last one counts. In "42 (varnook) T 1"
        // it is at index 11 and the state at 13. Any letter but T counts as running, and an empty
        // line matches neither.
        const std::size_t name_end = line.rfind(')');
        if (name_end != std::string::npos && name_end + 2 < line.size() && (line[name_end + 2] == 'T') == stopped)
            return true;
        pump(5);
    }
    return false;
}

void PtyRun::resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
}

// Keeps reading while it waits, so a program with much to write does not block on a full terminal.
// A program killed at the limit gives 128 + 9 = 137.
int PtyRun::finish(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ended_) {
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            ended_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() > until) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            if (program_pid_ > 0) kill(program_pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            ended_ = true;
            break;
        }
        pump(10);
    }
    // Everything the program wrote before it ended is still in the terminal.
    for (int i = 0; i < 20; ++i) pump(5);
    // waitpid was called without WUNTRACED, so the status is an exit or a death by signal, never a
    // stop.
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    return 128 + WTERMSIG(status_);
}

termios PtyRun::modes_now() const {
    termios modes{};
    // Master and slave share one set of modes, so this works after the program has gone. After
    // hang_up() the call fails and the result is all zeros.
    tcgetattr(master_, &modes);
    return modes;
}

bool unprivileged_runs_possible() {
    if (geteuid() != 0) return true;
    const Unprivileged nobody = unprivileged_user();
    // Tried in a child, because giving up root cannot be undone. A failure in become() exits with
    // 127 and so counts as no.
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        become(nobody);
        _exit(access(VARNOOK_BINARY, X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Line speeds are not compared.
bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace varnook::testing
