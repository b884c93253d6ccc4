// The gallery's pictures: the cost per typical file of the animated PNG of
// its blinking cells and of its replay at the viewer's pace, each against
// the plain PNG of the same file, measured in the same run, rounds
// interleaved. Every output starts from the file's bytes (the model run is
// part of each cost).
//
//   varnook_bench_gallery --font FILE
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench_core.h"
#include "convert/canvas/replay.h"
#include "convert/formats/apng.h"
#include "convert/formats/look.h"
#include "convert/formats/png.h"
#include "figures.h"
#include "picture_bench.h"

namespace varnook::bench {
namespace {

struct Measured {
    const char* name;
    std::function<void(const std::string&, OutputSink&)> write;
    std::vector<double> times;  // seconds a file, one a round
    double bytes = 0;           // output bytes a file
};

int run(const std::string& font_file) {
    const std::optional<BitmapFont> font = bench_font("varnook_bench_gallery", font_file);
    if (!font) return 1;
    const std::vector<std::string> files = typical_files();
    Look look;
    look.font = &*font;
    const ReplayOptions replay_options;
    std::vector<Measured> outputs = {
        {"png (page)", [&](const std::string& file, OutputSink& sink) { write_png(page_of(file), look, sink); }, {}},
        {"apng, blink", [&](const std::string& file, OutputSink& sink) { write_apng(page_of(file), look, sink); }, {}},
        {"apng, replay", [&](const std::string& file, OutputSink& sink) {
             write_apng_replay(look, replay_options.columns, replay_options.rows, [&](FrameSink& frames) {
                 ModelSource source(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), false);
                 replay(source, replay_options, frames);
                 return true;
             }, sink);
         }, {}},
    };
    constexpr int rounds = 9;
    std::string out;
    OutputSink sink(out);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            Measured& output = outputs[(k + static_cast<std::size_t>(round)) % outputs.size()];
            double bytes = 0;
            const auto start = std::chrono::steady_clock::now();
            for (const std::string& file : files) {
                out.clear();
                output.write(file, sink);
                bytes += static_cast<double>(out.size());
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            output.times.push_back(seconds / static_cast<double>(files.size()));
            output.bytes = bytes / static_cast<double>(files.size());
        }
    }
    int blinking = 0;
    for (const std::string& file : files) blinking += has_blinking_cells(page_of(file), false) ? 1 : 0;
    std::printf("Gallery pictures of %zu typical files (%d with blinking cells), 80 x 25, median of %d "
                "interleaved rounds\n", files.size(), blinking, rounds);
    const double reference = median(outputs[0].times);
    for (const Measured& output : outputs) {
        const double time = median(output.times);
        std::printf("  %-14s %8.3f ms a file, %8.0f bytes, %7.2f x the png\n", output.name, time * 1e3,
                    output.bytes, time / reference);
    }
    return 0;
}

}  // namespace
}  // namespace varnook::bench

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--font") {
        std::fputs("usage: varnook_bench_gallery --font FILE\n", stderr);
        return 2;
    }
    return varnook::bench::run(argv[2]);
}
