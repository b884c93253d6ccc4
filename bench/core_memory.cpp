// Memory: the peak resident size of the core without pacing (the viewer, its
// interpreter and the console over the in-memory display, keeping no copy of
// what was written) for 1 MiB and for 1 GiB of input made as it is read, each
// in a process of its own; the 1 MiB run is the reference.
//
//   varnook_bench_memory              both runs, and the figures
//   varnook_bench_memory --bytes N    one run of N bytes (what the two runs are)
#include <cstdio>
#include <cstdlib>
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

// This program again for one size, in a process of its own.
SelfRun measure(std::size_t bytes) { return run_self("varnook_bench_memory", {"--bytes", std::to_string(bytes)}); }

}  // namespace
}  // namespace varnook::bench

int main(int argc, char** argv) {
    using namespace varnook::bench;
    if (argc == 3 && std::string(argv[1]) == "--bytes") return run_once(std::strtoull(argv[2], nullptr, 10));

    constexpr std::size_t mebibyte = 1024 * 1024;
    const SelfRun small = measure(mebibyte);
    const SelfRun large = measure(1024 * mebibyte);
    const double ratio = small.peak_kib > 0 ? static_cast<double>(large.peak_kib) / static_cast<double>(small.peak_kib) : 0;
    const bool met = small.ok && large.ok && ratio <= 1.05;
    std::printf("peak resident size of the core without pacing (in-memory display, input made as it is read)\n");
    std::printf("  1 MiB of input: %7.2f MiB (%.1f s)%s\n", small.peak_kib / 1024.0, small.seconds, small.ok ? "" : "  FAILED");
    std::printf("  1 GiB of input: %7.2f MiB (%.1f s)%s\n", large.peak_kib / 1024.0, large.seconds, large.ok ? "" : "  FAILED");
    std::printf("  1 GiB / 1 MiB:  %7.3f   target: the same few MiB (at most 1.05 of the 1 MiB run)  %s\n", ratio,
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}
