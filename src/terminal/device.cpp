#include "terminal/device.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "terminal/monotonic_pause.h"
#include "terminal/signals.h"

namespace varnook {
namespace {

constexpr int lowest_private_fd = 3;

// How long hurried writes may still wait for the terminal, in all.
constexpr long long hurried_wait_ns = 250'000'000;
// The most a hurried write hands over at once, so that a descriptor that
// blocks and is ready takes it whole without waiting.
constexpr std::size_t hurried_piece = 256;

// A descriptor above the standard three for the controlling terminal, or -1.
int open_controlling_terminal() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || fd >= lowest_private_fd) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, lowest_private_fd);
    ::close(fd);
    return moved;
}

winsize window_size(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) return winsize{};
    return size;
}

}  // namespace

TerminalDevice TerminalDevice::open_display(DisplayChoice choice) {
    struct stat output{};
    const bool output_is_socket = fstat(STDOUT_FILENO, &output) == 0 && S_ISSOCK(output.st_mode);
    if (choice == DisplayChoice::standard_output || (choice == DisplayChoice::automatic && output_is_socket))
        return TerminalDevice(STDOUT_FILENO);
    const int fd = open_controlling_terminal();
    if (fd < 0) return TerminalDevice(STDOUT_FILENO);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);  // its own open file: nobody else sees the flag
    return TerminalDevice(fd);
}

TerminalDevice::TerminalDevice(int fd) : fd_(fd), is_terminal_(isatty(fd) == 1) {}

bool TerminalDevice::shows_on_same_terminal(int other_fd) const {
    struct stat display{}, other{};
    return is_terminal_ && isatty(other_fd) == 1 && fstat(fd_, &display) == 0 && fstat(other_fd, &other) == 0 &&
           display.st_rdev == other.st_rdev;
}

int TerminalDevice::columns() const { return is_terminal_ ? window_size(fd_).ws_col : 0; }

int TerminalDevice::rows() const { return is_terminal_ ? window_size(fd_).ws_row : 0; }

void TerminalDevice::take_modes() {
    if (!is_terminal_ || tcgetattr(fd_, &found_) != 0) return;
    keep_modes_for_faults(fd_, found_);
    running_ = found_;
    running_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL);
    running_.c_lflag |= NOFLSH;
    running_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    modes_taken_ = true;
    retake_modes();
}

void TerminalDevice::restore_modes() const {
    if (modes_taken_) tcsetattr(fd_, TCSANOW, &found_);
}

void TerminalDevice::retake_modes() const {
    if (modes_taken_) tcsetattr(fd_, TCSANOW, &running_);
}

bool TerminalDevice::write_all(std::string_view bytes) const {
    while (!bytes.empty()) {
        std::size_t size = bytes.size();
        if (deadline_ns_ >= 0) {
            // A descriptor that blocks is asked first, and given a little at a time.
            if (!wait_until_writable()) return true;
            size = std::min<std::size_t>(size, hurried_piece);
        }
        const ssize_t count = ::write(fd_, bytes.data(), size);
        if (count > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
            // A blocking write that a signal cut short ends with what it wrote.
            if (!bytes.empty() && woken_) woken_();
            continue;
        }
        if (count < 0 && errno == EINTR) {
            if (woken_) woken_();
            continue;
        }
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        if (!wait_until_writable()) return true;  // hurried and the time is up: the rest is dropped
    }
    return true;
}

bool TerminalDevice::wait_until_writable() const {
    for (;;) {
        int timeout_ms = -1;
        if (deadline_ns_ >= 0) {
            const long long left_ns = deadline_ns_ - monotonic_now_ns();
            if (left_ns <= 0) return false;
            timeout_ms = static_cast<int>((left_ns + 999'999) / 1'000'000);
        }
        const int ready = wait_for_descriptor(fd_, POLLOUT, timeout_ms);
        if (ready > 0) return true;
        if (ready < 0 && errno == EINTR) {
            if (woken_) woken_();
            continue;
        }
        if (ready < 0) return true;  // the write reports what is wrong
    }
}

void TerminalDevice::hurry() {
    if (deadline_ns_ < 0) deadline_ns_ = monotonic_now_ns() + hurried_wait_ns;
}

bool TerminalDevice::gone() const {
    pollfd watched{fd_, 0, 0};  // hang-ups and errors are reported without asking
    return poll(&watched, 1, 0) == 1 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void TerminalDevice::discard_typed_keys() const {
    if (is_terminal_) tcflush(fd_, TCIFLUSH);
}

}  // namespace varnook
