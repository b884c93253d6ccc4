#include "terminal/device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "process/write_all.h"

namespace varnook {
namespace {

constexpr int lowest_private_fd = 3;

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

TerminalDevice TerminalDevice::open_display() {
    const int fd = open_controlling_terminal();
    return TerminalDevice(fd >= 0 ? fd : STDOUT_FILENO);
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
    running_ = found_;
    running_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL);
    running_.c_lflag |= NOFLSH;
    running_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    modes_taken_ = true;
    retake_modes();
}

void TerminalDevice::restore_modes() const {
    if (modes_taken_) tcsetattr(fd_, TCSADRAIN, &found_);
}

void TerminalDevice::retake_modes() const {
    if (modes_taken_) tcsetattr(fd_, TCSADRAIN, &running_);
}

bool TerminalDevice::write_all(std::string_view bytes) const { return varnook::write_all(fd_, bytes); }

bool TerminalDevice::gone() const {
    pollfd watched{fd_, 0, 0};  // hang-ups and errors are reported without asking
    return poll(&watched, 1, 0) == 1 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void TerminalDevice::discard_typed_keys() const {
    if (is_terminal_) tcflush(fd_, TCIFLUSH);
}

}  // namespace varnook
