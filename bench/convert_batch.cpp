// The converter on a batch of typical files (menus and bulletins of 2-20 KB,
// made here), each figure a ratio against a reference measured in the same run:
// - html and utf8, one process for the whole batch on one core, per file,
//   against one `iconv -f CP437 -t UTF-8` process per file on the same core;
// - -j 8 against -j 1 on the same batch, on every core;
// - the peak resident size for a 64 MiB input against a 1 MiB one.
//
//   varnook_bench_convert [--files N] [--runs K]
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch_runs.h"

namespace {

using varnook::bench::median;
using varnook::bench::now;
using varnook::bench::Random;
using varnook::bench::run;
using varnook::bench::typical_file;
using varnook::bench::write_file;

#ifndef VARNOOK_CONVERT_BINARY
#define VARNOOK_CONVERT_BINARY "varnook-convert"
#endif

// Keeps this process and its children on one processor, or on all it had.
class Processors {
public:
    Processors() { sched_getaffinity(0, sizeof all_, &all_); }
    void one() {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {  // the last: the first takes most interrupts
            if (CPU_ISSET(cpu, &all_)) {
                CPU_SET(cpu, &set);
                break;
            }
        }
        sched_setaffinity(0, sizeof set, &set);
    }
    void every() { sched_setaffinity(0, sizeof all_, &all_); }
    int count() const { return CPU_COUNT(&all_); }

private:
    cpu_set_t all_{};
};

}  // namespace

int main(int argc, char** argv) {
    int files = 1000;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--files") files = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--runs") runs = std::atoi(argv[i + 1]);
    }
    const std::string converter = VARNOOK_CONVERT_BINARY;
    char folder_template[] = "/tmp/varnook-bench-convert-XXXXXX";
    const std::string folder = mkdtemp(folder_template);
    const std::string batch = folder + "/batch";
    std::filesystem::create_directories(batch);
    Random random{12345};
    std::vector<std::string> paths;
    std::size_t total = 0;
    for (int n = 0; n < files; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/file%04d.txt", n);
        const std::string bytes = typical_file(random, 2000 + static_cast<std::size_t>(random.below(18001)));
        total += bytes.size();
        paths.push_back(batch + name);
        write_file(paths.back(), bytes);
    }
    std::printf("batch: %d files of 2-20 KB, %.1f MB, %d runs each (median)\n", files, total / 1e6, runs);

    bool met = true;
    auto verdict = [&met](bool ok) {
        met = met && ok;
        return ok ? "met" : "MISSED";
    };

    Processors processors;
    processors.one();
    auto time_once = [&](const std::vector<std::string>& command) {
        std::filesystem::remove_all(folder + "/out");
        const double start = now();
        const int status = run(command, "/dev/null");
        if (status != 0) std::printf("  %s exited with %d\n", command[0].c_str(), status);
        return now() - start;
    };
    auto time_batch = [&](const std::vector<std::string>& command) {
        std::vector<double> seconds;
        for (int r = 0; r < runs; ++r) seconds.push_back(time_once(command));
        return median(seconds);
    };
    auto converter_on_batch = [&](std::vector<std::string> options) {
        std::vector<std::string> command{converter, "-q", "-j", "1"};
        command.insert(command.end(), options.begin(), options.end());
        command.insert(command.end(), {"-r", "-O", folder + "/out", batch});
        return command;
    };
    // The runs take turns, so that a change in the machine's load falls on all alike.
    const std::vector<std::vector<std::string>> measured = {
        converter_on_batch({"-t", "html"}),
        converter_on_batch({"-t", "utf8"}),
        // The model run with almost nothing to write: what the viewer's core costs.
        converter_on_batch({"-t", "utf8", "--canvas", "screen", "--rows", "1"}),
    };
    std::vector<double> iconv_seconds;
    std::vector<std::vector<double>> seconds(measured.size());
    for (int r = 0; r < runs; ++r) {
        const double start = now();
        for (const auto& path : paths) run({"iconv", "-f", "CP437", "-t", "UTF-8", path}, "/dev/null");
        iconv_seconds.push_back(now() - start);
        for (std::size_t m = 0; m < measured.size(); ++m) seconds[m].push_back(time_once(measured[m]));
    }
    const double iconv = median(iconv_seconds);
    std::printf("one core: iconv -f CP437 -t UTF-8, a process a file: %.3f ms a file\n", iconv * 1000 / files);
    for (std::size_t m = 0; m < 2; ++m) {
        const double ratio = median(seconds[m]) / iconv;
        std::printf("one core: -t %-4s -j 1, one process for the batch:  %.3f ms a file, %.3f of iconv   target <= 0.3  %s\n",
                    m == 0 ? "html" : "utf8", median(seconds[m]) * 1000 / files, ratio, verdict(ratio <= 0.3));
    }
    std::printf("one core: the model run alone (-t utf8 --canvas screen --rows 1): %.3f ms a file, %.3f of iconv\n",
                median(seconds[2]) * 1000 / files, median(seconds[2]) / iconv);

    processors.every();
    const double one = time_batch({converter, "-q", "-j", "1", "-t", "html", "-r", "-O", folder + "/out", batch});
    const double eight = time_batch({converter, "-q", "-j", "8", "-t", "html", "-r", "-O", folder + "/out", batch});
    std::printf("%d processors: -t html -j 8 against -j 1: %.3f s against %.3f s, %.2fx   target >= 6 (idle machine)  %s\n",
                processors.count(), eight, one, one / eight, verdict(one / eight >= 6));

    // Peak memory: scrolling text of 1 MiB and 64 MiB, converted to standard output.
    long peaks[2][2] = {};
    const std::size_t sizes[2] = {1u << 20, 64u << 20};
    for (int s = 0; s < 2; ++s) {
        const std::string path = folder + "/large.txt";
        {
            std::ofstream out(path, std::ios::binary);
            Random text{777};
            const std::string block = typical_file(text, 1 << 20);
            for (std::size_t written = 0; written < sizes[s]; written += block.size()) {
                out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), sizes[s] - written)));
            }
        }
        int f = 0;
        for (const char* format : {"utf8", "html"}) {
            run({converter, "-q", "-t", format, path}, "/dev/null", &peaks[s][f++]);
        }
    }
    for (int f = 0; f < 2; ++f) {
        const double ratio = static_cast<double>(peaks[1][f]) / static_cast<double>(std::max(peaks[0][f], 1L));
        std::printf("peak resident size, -t %s: 1 MiB input %.2f MiB, 64 MiB input %.2f MiB, ratio %.3f   target: flat (<= 1.1)  %s\n",
                    f == 0 ? "utf8" : "html", peaks[0][f] / 1024.0, peaks[1][f] / 1024.0, ratio, verdict(ratio <= 1.1));
    }

    std::filesystem::remove_all(folder);
    return met ? 0 : 1;
}
