// Memory against the terminal's reported size: the peak resident size of the
// program itself, showing the same short file in pseudo-terminals that
// report 80 x 25, 256 x 256 (the largest model screen: the reference) and
// larger sizes up to 65535 x 65535, median of three runs each. The model
// screen holds at most 256 x 256 cells; nothing may grow with what the
// terminal reports beyond that.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_core.h"

extern char** environ;

namespace {

struct Measured {
    long peak_kib = 0;
    long long written = 0;  // bytes the program sent to the terminal
    bool ok = false;
};

// The environment this benchmark has, with TERM=xterm-256color.
std::vector<std::string> environment_with_term() {
    std::vector<std::string> environment{"TERM=xterm-256color"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "TERM=", 5) != 0) environment.emplace_back(*entry);
    }
    return environment;
}

// Runs the program on `file` in a pseudo-terminal of `columns` x `rows`,
// reading and dropping what it writes, and takes its peak from wait4.
Measured measure(const char* file, unsigned short columns, unsigned short rows) {
    int master = -1;
    const pid_t pid = varnook::bench::start_in_terminal({VARNOOK_BINARY, file}, environment_with_term(), columns, rows,
                                                        master);
    if (pid < 0) return {};
    char buffer[65536];
    long long written = 0;
    for (;;) {
        const ssize_t count = read(master, buffer, sizeof buffer);
        if (count > 0) written += count;
        if (count > 0 || (count < 0 && errno == EINTR)) continue;
        break;  // EIO once the program has ended and the slave side is closed
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    close(master);
    return {usage.ru_maxrss, written, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

}  // namespace

int main() {
    char file[] = "/tmp/varnook-bench-size-XXXXXX";
    const int fd = mkstemp(file);
    if (fd < 0) return 1;
    // Colours, a wrap and a scroll: every part of the renderer that keeps state.
    std::string text = "@1E@";
    for (int line = 0; line < 30; ++line) {
        text += '@';
        text += static_cast<char>('0' + line % 8);
        text += "F@line ";
        text += std::to_string(line);
        text += "\r\n";
    }
    text += std::string(300, '#');
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);

    struct Size {
        unsigned short columns, rows;
    };
    const Size sizes[] = {{80, 25}, {256, 256}, {257, 257}, {1000, 1000}, {20000, 20000}, {65535, 65535}};
    constexpr int runs = 3;
    Measured measured[std::size(sizes)];
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        Measured each[runs];
        for (Measured& m : each) m = measure(file, sizes[i].columns, sizes[i].rows);
        std::sort(std::begin(each), std::end(each), [](const Measured& a, const Measured& b) { return a.peak_kib < b.peak_kib; });
        measured[i] = each[runs / 2];
        for (const Measured& m : each) measured[i].ok = measured[i].ok && m.ok;
    }
    unlink(file);

    std::printf("peak resident size of varnook against the size its terminal reports (%zu bytes of input)\n",
                text.size());
    bool met = written;
    const double small = static_cast<double>(measured[0].peak_kib);
    const double largest_model = static_cast<double>(measured[1].peak_kib);
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const double peak = static_cast<double>(measured[i].peak_kib);
        const double ratio = largest_model > 0 ? peak / largest_model : 0;
        const bool beyond_model = sizes[i].columns > 256 || sizes[i].rows > 256;
        met = met && measured[i].ok && (!beyond_model || (ratio > 0 && ratio <= 1.1));
        std::printf("  %5u x %-5u %6.2f MiB  %.3f of 256 x 256, %.3f of 80 x 25  (%lld bytes sent)%s\n",
                    sizes[i].columns, sizes[i].rows, peak / 1024.0, ratio, small > 0 ? peak / small : 0,
                    measured[i].written, measured[i].ok ? "" : "  FAILED");
    }
    std::printf("  target: every size beyond 256 x 256 at most 1.1 of the 256 x 256 run  %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
