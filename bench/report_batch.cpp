// The report of a collection against the cheapest output of the same files:
// `-t report` on 1,000 typical files (menus and bulletins of 2-20 KB, made
// here, with stray codes, line feeds alone and tall pages among them) against
// `-t utf8 --canvas screen` on the same files (each with its warnings, the
// looks-like check among them), both to standard output, one
// process each on one core, the runs taking turns; the ratio of the medians
// of the processes' CPU time (user and system), which a loaded machine
// disturbs far less than the wall clock.
//
//   varnook_bench_report [--files N] [--runs K]
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch_runs.h"

namespace {

using varnook::bench::median;
using varnook::bench::Random;

#ifndef VARNOOK_CONVERT_BINARY
#define VARNOOK_CONVERT_BINARY "varnook-convert"
#endif

// The report's target: at most this many times the screen's utf8.
constexpr double target_ratio = 1.2;

// Lines of words and box drawing, colour codes and now and then a stray '@',
// a blinking colour or a line feed alone.
std::string report_file(Random& random, std::size_t size) {
    static const char hex[] = "0123456789ABCDEF";
    static const char text[] = "abcdefghijklmnopqrstuvwxyz    .,:\xc4\xcd\xb3\xba\xdb\xb0";
    std::string out;
    while (out.size() < size) {
        const int kind = random.below(12);
        if (kind < 3) {
            out += '@';
            out += hex[random.below(16)];
            out += hex[random.below(16)];
            out += '@';
        } else if (kind == 3) {
            out += "mail@host ";
        }
        const int length = 10 + random.below(68);
        for (int i = 0; i < length; ++i) out += text[random.below(static_cast<int>(sizeof text - 1))];
        out += random.below(20) == 0 ? "\n" : "\r\n";
    }
    return out;
}

// This process and its children on the last processor it may use.
void one_processor() {
    cpu_set_t all, set;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&set);
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &set);
            break;
        }
    }
    sched_setaffinity(0, sizeof set, &set);
}

}  // namespace

int main(int argc, char** argv) {
    int files = 1000;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--files") files = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--runs") runs = std::atoi(argv[i + 1]);
    }
    char folder_template[] = "/tmp/varnook-bench-report-XXXXXX";
    const std::string folder = mkdtemp(folder_template);
    Random random{2412};
    std::size_t total = 0;
    for (int n = 0; n < files; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/file%04d.txt", n);
        const std::string bytes = report_file(random, 2000 + static_cast<std::size_t>(random.below(18001)));
        total += bytes.size();
        std::ofstream(folder + name, std::ios::binary) << bytes;
    }
    std::printf("batch: %d files of 2-20 KB, %.1f MB, %d runs each (median), one core\n", files, total / 1e6, runs);
    one_processor();

    const std::string converter = VARNOOK_CONVERT_BINARY;
    const std::vector<std::vector<std::string>> commands = {
        {converter, "-j", "1", "-t", "utf8", "--canvas", "screen", "-r", folder},
        {converter, "-j", "1", "-t", "report", "-r", folder},
        {converter, "-j", "1", "-t", "report-json", "-r", folder},
    };
    std::vector<std::vector<double>> seconds(commands.size());
    for (int r = 0; r < runs; ++r) {
        for (std::size_t c = 0; c < commands.size(); ++c) {
            double cpu = 0;
            const int status = varnook::bench::run(commands[c], "/dev/null", nullptr, &cpu, true);
            if (status != 0) std::printf("  %s exited with %d\n", commands[c][4].c_str(), status);
            seconds[c].push_back(cpu);
        }
    }
    std::filesystem::remove_all(folder);

    const double reference = median(seconds[0]);
    std::printf("-t utf8 --canvas screen: %.3f ms of CPU a file\n", reference * 1000 / files);
    bool met = true;
    for (std::size_t c = 1; c < commands.size(); ++c) {
        const double ratio = median(seconds[c]) / reference;
        met = met && ratio <= target_ratio;
        std::printf("-t %-11s: %.3f ms of CPU a file, %.3f of utf8 --canvas screen   target <= %.1f  %s\n",
                    commands[c][4].c_str(), median(seconds[c]) * 1000 / files, ratio, target_ratio,
                    ratio <= target_ratio ? "met" : "MISSED");
    }
    return met ? 0 : 1;
}
