/*
 * Makes input for the viewer's core in memory, supplies displays that draw on no real screen, and
 * starts child processes on a pseudo-terminal or a pipe. The text builders depend on their
 * arguments alone, so separate runs measure the same bytes. A RepeatingSource can hand such a text
 * out repeatedly as standard input, and run_core joins the source to a display. Reading uses a
 * source up, so each run needs a new one.
 */
#include "bench_core.h"

#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "viewer/model_run.h"

namespace varnook::bench {
namespace {

// The hexadecimal digit of a colour number.
char hex_digit(int value) { return "0123456789ABCDEF"[value & 0x0F]; }

}  // namespace

int RepeatingSource::open_read_only(const std::string&, int& error) {
    error = 2;  // only standard input is served
    return -1;
}

// Fills the buffer across pattern ends; 0 means the total is used up or the pattern is empty. With
// a 5-byte pattern, offset_ 3 and size 4, it copies 2 bytes, wraps, copies 2 more and leaves
// offset_ at 2.
long RepeatingSource::read(int, std::uint8_t* buffer, std::size_t size, int&) {
    std::size_t given = 0;
    while (given < size && left_ > 0 && !pattern_.empty()) {
        const std::size_t count = std::min({size - given, left_, pattern_.size() - offset_});
        std::copy_n(pattern_.data() + offset_, count, buffer + given);
        given += count;
        left_ -= count;
        offset_ = offset_ + count == pattern_.size() ? 0 : offset_ + count;
    }
    return static_cast<long>(given);
}

NullTerminalDisplay::NullTerminalDisplay(const TerminalDescription& description, int columns, int rows)
    : renderer_(description, GlyphSet::utf8, columns, rows), columns_(columns), rows_(rows) {}

void NullTerminalDisplay::show(const ScreenGrid& grid, std::span<const std::uint8_t> written) {
    out_.clear();
    renderer_.render(grid, written, out_);
    bytes_sent += out_.size();
}

namespace {

// A display that shows nothing.
class ShowsNothing final : public Display {
public:
    int columns() const override { return 80; }
    int rows() const override { return 25; }
    void show(const ScreenGrid&, std::span<const std::uint8_t>) override {}
};

}  // namespace

Pause& opaque_pause() {
    static NoPause pause;
    return pause;
}

Display& opaque_display() {
    static ShowsNothing display;
    return display;
}

// The cells stay the caller's and must outlive the routine. The count must be at least 1, since a
// byte is stored before the position is checked; with 2000 cells, byte 2001 lands in the first
// cell again.
std::function<void(std::uint8_t)> opaque_cell_store(ScreenCell* cells, int count, CellAttribute attribute) {
    return [cells, count, attribute, position = 0](std::uint8_t byte) mutable {
        cells[position] = ScreenCell{byte, attribute};
        if (++position == count) position = 0;
    };
}

int run_core(ByteSource& source, Display& display) {
    ModelRunOptions options;
    options.display = &display;
    ModelRun run(source, {"varnook"}, options);
    return run.run();
}

std::string plain_text(std::size_t bytes, unsigned seed) {
    static constexpr std::string_view words[] = {"the", "screen", "shows", "a", "file", "in", "its", "colours",
                                                 "and", "at", "pace", "of", "one", "byte", "every", "second"};
    // The standard fixes this generator's sequence, and plain remainders avoid library
    // distributions, whose results may differ between implementations.
    std::mt19937 random(seed);
    std::string text;
    text.reserve(bytes + 80);
    while (text.size() < bytes) {
        const std::size_t length = 20 + random() % 51;
        std::string line;
        while (line.size() < length) {
            if (!line.empty()) line += ' ';
            line += words[random() % std::size(words)];
        }
        // The last word usually overshoots, and the cut can leave a space at the end, which
        // becomes a full stop.
        line.resize(length);
        if (line.back() == ' ') line.back() = '.';
        text += line;
        text += "\r\n";
    }
    text.resize(bytes);
    return text;
}

std::string colour_art(std::size_t bytes, unsigned seed) {
    static constexpr std::uint8_t glyphs[] = {0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xB0, 0xB1, 0xB2, ' '};
    std::mt19937 random(seed);
    std::string text;
    text.reserve(bytes + 100);
    while (text.size() < bytes) {
        for (int cells = 0; cells < 79;) {
            const int background = random() % 16 == 0 ? 8 + random() % 8 : random() % 8;
            text += '@';
            text += hex_digit(background);
            text += hex_digit(static_cast<int>(random() % 16));
            text += '@';
            const int run = std::min(79 - cells, 1 + static_cast<int>(random() % 4));
            const std::uint8_t glyph = glyphs[random() % std::size(glyphs)];
            text.append(static_cast<std::size_t>(run), static_cast<char>(glyph));
            cells += run;
        }
        text += "\r\n";
    }
    // Cut at a line end, so that no code is cut in two.
    const std::size_t end = text.rfind("\r\n", bytes);
    // The search accepts a CR at index bytes itself, so the result can be 2 bytes longer than
    // asked. A line takes at least 20 runs, or 159 bytes before its CR, so a smaller request gives
    // an empty string.
    text.resize(end == std::string::npos ? 0 : end + 2);
    return text;
}

std::string scrolling_lines(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 16);
    for (unsigned line = 0; text.size() < bytes; ++line) {
        text += "line ";
        // The remainder keeps numbers to five digits and a line to 12 bytes, within the 16 spare
        // bytes reserved.
        text += std::to_string(line % 100000);
        text += "\r\n";
    }
    text.resize(bytes);
    return text;
}

// For "@1F@A" the result is 2: the first @ counts once and skips 4 bytes, then A counts. A 26
// inside a code is skipped with it and does not stop the count.
std::size_t paced_byte_count(const std::string& input) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < input.size() && input[i] != 26;) {
        ++count;
        if (input[i] != '@') {
            ++i;
            continue;
        }
        // The code reads three more bytes, and a fourth unless the third is '@'.
        const bool fourth = i + 3 < input.size() && input[i + 3] != '@';
        i += fourth ? 5 : 4;
    }
    return count;
}

pid_t start_in_terminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                        unsigned short columns, unsigned short rows, int& master) {
    int slave = -1;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        std::perror("openpty");
        std::exit(2);
    }
    std::vector<char*> args, env;
    std::vector<std::string> a = argv, e = environment;
    for (auto& text : a) args.push_back(text.data());
    args.push_back(nullptr);
    for (auto& text : e) env.push_back(text.data());
    env.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        // Only a session leader without a controlling terminal can take one, so setsid must come
        // first.
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        close(master);
        execvpe(args[0], args.data(), env.data());
        _exit(127);
    }
    // While the parent held this side open, reads from master would not report that the child had
    // gone.
    close(slave);
    return pid;
}

SelfRun run_self(const std::string& name, const std::vector<std::string>& arguments) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    std::vector<char*> argv{const_cast<char*>(name.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    // The read loop below sees the end of the output only once the parent's own write end is
    // closed.
    close(pipe_ends[1]);
    if (pid < 0) {
        close(pipe_ends[0]);
        return {};
    }
    std::string text;
    char buffer[64];
    // Drained before the wait, because a child blocked on a full pipe would never exit.
    for (long got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    // Reports the usage of this child alone, so the peak of an earlier, larger run cannot carry
    // over.
    wait4(pid, &status, 0, &usage);
    SelfRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peak_kib = usage.ru_maxrss;
    run.printed = std::strtoull(text.c_str(), nullptr, 10);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace varnook::bench
