// How the converter's batch scales with its workers, each figure a ratio
// measured in the same run, rounds interleaved, medians:
// - html, 1,000 typical files: varnook-convert -j N ÷ -j 1 against a bare
//   program in N threads ÷ 1 thread on the same folder, which makes only the
//   calls an output needs (open, read and close the input; openat with
//   O_TMPFILE, write, linkat);
// - png: varnook-convert -j N ÷ -j 1 against the same PNG work (the model
//   run, the page, the PNG) in N threads ÷ 1 thread, without file I/O.
// N = min(8, the processors online);
// - the peak resident size of an SVG of 200 KB of shade bytes (some 226 MB),
//   written to a file and to standard output, against that of 50 KB of them
//   (56 MB): the share of the bytes written more that is held more, as the
//   sinks pass the bytes on as the writer makes them.
//
//   varnook_bench_output_scaling --font FILE [--files N] [--png-files N] [--runs K] [--converter BIN]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "batch_runs.h"
#include "picture_bench.h"
#include "convert/canvas/pages.h"
#include "convert/canvas/source.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"
#include "convert/formats/png.h"
#include "convert/picture/font.h"

#ifndef VARNOOK_CONVERT_BINARY
#define VARNOOK_CONVERT_BINARY "varnook-convert"
#endif

namespace varnook::bench {
namespace {

// Runs `work(i)` for every i below `count` in `threads` threads; seconds.
template <typename Work>
double in_threads(std::size_t count, int threads, Work work) {
    std::atomic<std::size_t> next{0};
    const double start = now();
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
        });
    }
    for (auto& thread : running) thread.join();
    return now() - start;
}

// The bare program: for each file, its bytes read and written to a new file
// of `folder` as an anonymous file linked into place.
double bare_batch(const std::vector<std::string>& paths, const std::string& folder, int threads) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const double seconds = in_threads(paths.size(), threads, [&](std::size_t i) {
        thread_local std::vector<char> buffer(1 << 20);
        const int input = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t size = ::read(input, buffer.data(), buffer.size());
        ::close(input);
        const int output = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (size > 0 && ::write(output, buffer.data(), static_cast<std::size_t>(size)) != size) std::abort();
        const std::string name = paths[i].substr(paths[i].rfind('/') + 1) + ".html";
        if (::linkat(output, "", directory, name.c_str(), AT_EMPTY_PATH) != 0) {
            char proc[40];
            std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", output);
            if (::linkat(AT_FDCWD, proc, directory, name.c_str(), AT_SYMLINK_FOLLOW) != 0) std::abort();
        }
        ::close(output);
    });
    ::close(directory);
    return seconds;
}

// The PNG work of each file, from its bytes in memory, output kept in memory.
double png_batch(const std::vector<std::string>& files, const Look& look, int threads) {
    return in_threads(files.size(), threads, [&](std::size_t i) {
        thread_local std::string bytes;
        ModelSource source(reinterpret_cast<const std::uint8_t*>(files[i].data()), files[i].size(), false);
        const CanvasResult result = draw_canvases(source, CanvasOptions{});
        for (const Canvas& canvas : result.canvases) {
            bytes.clear();
            OutputSink sink(bytes);
            write_png(canvas, look, sink);
        }
    });
}

int run_all(int argc, char** argv) {
    int files = 1000;
    int png_files = 300;
    int runs = 5;
    std::string font_file;
    std::string converter = VARNOOK_CONVERT_BINARY;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--files") files = std::atoi(argv[i + 1]);
        else if (option == "--png-files") png_files = std::atoi(argv[i + 1]);
        else if (option == "--runs") runs = std::atoi(argv[i + 1]);
        else if (option == "--font") font_file = argv[i + 1];
        else if (option == "--converter") converter = argv[i + 1];
    }
    const std::optional<BitmapFont> font = bench_font("varnook_bench_output_scaling", font_file);
    if (!font) return 1;
    Look look;
    look.font = &*font;

    const int jobs = std::min(8, std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
    char folder_template[] = "/tmp/varnook-bench-scaling-XXXXXX";
    const std::string folder = ::mkdtemp(folder_template);
    bool met = true;
    const std::string batch = folder + "/batch", png_batch_folder = folder + "/png", out = folder + "/out";
    std::filesystem::create_directories(batch);
    std::filesystem::create_directories(png_batch_folder);
    // Peak memory of a large SVG against a small one, to a file and to
    // standard output, measured first, while this process is small (a child
    // starts with its size).
    long peaks[2][2] = {};
    double svg_bytes[2] = {};
    const std::size_t shade_sizes[2] = {50000, 200000};
    for (int k = 0; k < 2; ++k) {
        const std::string input = folder + "/shade.txt", svg = folder + "/shade.svg";
        write_file(input, std::string(shade_sizes[k], '\xb1'));
        std::vector<std::string> command{converter, "-q", "-t", "svg", input};
        if (!font_file.empty()) command.insert(command.begin() + 1, {"--font", font_file});
        run(command, "/dev/null", &peaks[k][1]);
        command.insert(command.end() - 1, {"-o", svg});
        run(command, "/dev/null", &peaks[k][0]);
        svg_bytes[k] = static_cast<double>(std::filesystem::file_size(svg));
        std::filesystem::remove(svg);
    }
    for (int where = 0; where < 2; ++where) {
        // What the larger input holds more, as a share of what it writes more
        // (its canvas of four times the rows is part of it).
        const double held =
            static_cast<double>(peaks[1][where] - peaks[0][where]) * 1024 / (svg_bytes[1] - svg_bytes[0]);
        met = met && held <= 0.01;
        std::printf("peak resident size, svg to %s: %.0f MB written, %.2f MiB; %.0f MB, %.2f MiB; held of the "
                    "difference %.4f   target <= 0.01  %s\n",
                    where == 0 ? "a file" : "standard output", svg_bytes[1] / 1e6, peaks[1][where] / 1024.0,
                    svg_bytes[0] / 1e6, peaks[0][where] / 1024.0, held, held <= 0.01 ? "met" : "MISSED");
    }
    Random random{12345};
    std::vector<std::string> paths, contents;
    for (int n = 0; n < files; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/file%04d.txt", n);
        contents.push_back(typical_file(random, 2000 + static_cast<std::size_t>(random.below(18001))));
        paths.push_back(batch + name);
        write_file(paths.back(), contents.back());
        if (n < png_files) write_file(png_batch_folder + name, contents.back());
    }
    const std::vector<std::string> png_contents(contents.begin(), contents.begin() + std::min(png_files, files));
    std::printf("%d files of 2-20 KB (png: the first %d), N = %d, %d runs each (median, interleaved)\n", files,
                png_files, jobs, runs);

    auto converter_run = [&](const std::string& format, const std::string& inputs, int j) {
        std::filesystem::remove_all(out);
        const double start = now();
        std::vector<std::string> command{converter, "-q", "-j", std::to_string(j), "-t", format,
                                         "-r", "-O", out, inputs};
        if (!font_file.empty()) command.insert(command.begin() + 1, {"--font", font_file});
        const int status = run(command, "/dev/null");
        if (status != 0) std::printf("  %s exited with %d\n", converter.c_str(), status);
        return now() - start;
    };
    std::vector<double> html[2], bare[2], png[2], memory[2];
    for (int r = 0; r < runs; ++r) {
        for (int k = 0; k < 2; ++k) {
            const int j = k == 0 ? 1 : jobs;
            html[k].push_back(converter_run("html", batch, j));
            bare[k].push_back(bare_batch(paths, out, j));
        }
        for (int k = 0; k < 2; ++k) {
            const int j = k == 0 ? 1 : jobs;
            png[k].push_back(converter_run("png", png_batch_folder, j));
            memory[k].push_back(png_batch(png_contents, look, j));
        }
    }
    auto report = [&](const char* what, std::vector<double>* measured, const char* reference_name,
                      std::vector<double>* reference, double target) {
        const double scaling = median(measured[0]) / median(measured[1]);
        const double reference_scaling = median(reference[0]) / median(reference[1]);
        const double ratio = scaling / reference_scaling;
        met = met && ratio >= target;
        std::printf("%s: varnook-convert -j %d / -j 1: %.2fx (%.3f s against %.3f s); "
                    "%s: %.2fx (%.3f s against %.3f s); "
                    "ratio %.3f   target >= %.1f  %s\n",
                    what, jobs, scaling, median(measured[1]), median(measured[0]), reference_name, reference_scaling,
                    median(reference[1]), median(reference[0]), ratio, target, ratio >= target ? "met" : "MISSED");
    };
    report("html", html, "bare program (open/read/close, O_TMPFILE, write, linkat)", bare, 0.9);
    report("png", png, "the same PNG work in threads, no file I/O", memory, 0.8);

    std::filesystem::remove_all(folder);
    return met ? 0 : 1;
}

}  // namespace
}  // namespace varnook::bench

int main(int argc, char** argv) { return varnook::bench::run_all(argc, argv); }
