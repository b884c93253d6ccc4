// Memory: the peak resident size of the core without pacing (the viewer, its
// interpreter and the console over the in-memory display, keeping no copy of
// what was written) for 1 MiB and for 1 GiB of input made as it is read, each
// in a process of its own; the 1 MiB run is the reference.
//
//   varnook_bench_memory              both runs, and the figures
//   varnook_bench_memory --bytes N    one run of N bytes (what the two runs are)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bench_core.h"
#include "console/memory_display.h"

namespace varnook::bench {
namespace {

// Plain text, colour art and scrolling lines, 64 KiB of each, repeated.
std::string mixed_pattern() {
    return plain_text(64 * 1024) + colour_art(64 * 1024) + scrolling_lines(64 * 1024);
}

int run_once(std::size_t bytes) {
    RepeatingSource source(mixed_pattern(), bytes);
    MemoryDisplay display(80, 25);
    display.keep_written = false;
    return run_core(source, display);
}

struct Measured {
    long peak_kib = 0;
    double seconds = 0;
    bool ok = false;
};

// Runs this program again for one size and reads the child's peak from wait4.
Measured measure(const char* self, std::size_t bytes) {
    Measured m;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string count = std::to_string(bytes);
        execl(self, self, "--bytes", count.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    m.peak_kib = usage.ru_maxrss;
    m.seconds = static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

}  // namespace
}  // namespace varnook::bench

int main(int argc, char** argv) {
    using namespace varnook::bench;
    if (argc == 3 && std::string(argv[1]) == "--bytes") return run_once(std::strtoull(argv[2], nullptr, 10));

    constexpr std::size_t mebibyte = 1024 * 1024;
    const Measured small = measure("/proc/self/exe", mebibyte);
    const Measured large = measure("/proc/self/exe", 1024 * mebibyte);
    const double ratio = small.peak_kib > 0 ? static_cast<double>(large.peak_kib) / static_cast<double>(small.peak_kib) : 0;
    const bool met = small.ok && large.ok && ratio <= 1.05;
    std::printf("peak resident size of the core without pacing (in-memory display, input made as it is read)\n");
    std::printf("  1 MiB of input: %7.2f MiB (%.1f s)%s\n", small.peak_kib / 1024.0, small.seconds, small.ok ? "" : "  FAILED");
    std::printf("  1 GiB of input: %7.2f MiB (%.1f s)%s\n", large.peak_kib / 1024.0, large.seconds, large.ok ? "" : "  FAILED");
    std::printf("  1 GiB / 1 MiB:  %7.3f   target: the same few MiB (at most 1.05 of the 1 MiB run)  %s\n", ratio,
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}
