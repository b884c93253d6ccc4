#include "convert/messages.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

#include "convert/canvas/source.h"
#include "process/escaped_name.h"
#include "process/write_all.h"

namespace varnook {
namespace {

// What clears a line of the terminal: back to its start, erase to its end.
constexpr char clear_line[] = "\r\x1b[K";

// Set before a line is written and cleared after the line is erased, so that
// a signal handler clears what may be there.
std::atomic<bool> progress_shown{false};

}  // namespace

std::string program_message(const std::string& text) {
    std::string line = convert_program;
    line += ": ";
    line += text;
    line += '\n';
    return line;
}

std::string shown_name(const std::string& path) {
    return path == "-" ? std::string("standard input") : escaped_name(path);
}

void write_stderr(const std::string& text) { write_all(STDERR_FILENO, text); }

std::string progress_line(std::string line) {
    winsize size {};
    const std::size_t columns = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 79;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        if (++characters > columns) {
            line.resize(i);
            break;
        }
    }
    return line;
}

void show_progress(const std::string& line) {
    progress_shown.store(true);
    write_all(STDERR_FILENO, line);
}

void clear_progress() {
    if (!progress_shown.load()) return;
    write_all(STDERR_FILENO, clear_line);
    progress_shown.store(false);
}

void clear_progress_after_signal() {
    if (!progress_shown.load()) return;
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, clear_line, sizeof clear_line - 1);
}

}  // namespace varnook
