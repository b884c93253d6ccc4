// The replay as it streams: its cost per frame on typical files against
// the PNG of the same files (measured in the same run, rounds interleaved),
// and its peak memory for inputs of 1 and 16 MiB, each replayed in a
// process of its own into a sink that only counts what it is passed (no
// disk), against the input's own size.
//
//   varnook_bench_replay --font FILE                 the figures
//   varnook_bench_replay --font FILE --mib N         one replay of N MiB (what the memory runs are)
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Counts the frames the replay passes on, on the way to the writer.
class FrameCount final : public FrameSink {
public:
    explicit FrameCount(FrameSink& frames) : frames_(frames) {}
    void frame(const Canvas& screen, unsigned delay_ms, const CellRect& changed) override {
        ++count;
        frames_.frame(screen, delay_ms, changed);
    }
    long count = 0;

private:
    FrameSink& frames_;
};

// The replay of `file` into `sink`; the frames it has.
long write_replay(const std::string& file, const Look& look, const ReplayOptions& options, OutputSink& sink) {
    long frames = 0;
    write_apng_replay(look, options.columns, options.rows, [&](FrameSink& to) {
        ModelSource source(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), false);
        FrameCount counted(to);
        replay(source, options, counted);
        frames = counted.count;
        return true;
    }, sink);
    return frames;
}

void cost_per_frame(const Look& look) {
    const std::vector<std::string> files = typical_files();
    const ReplayOptions options;
    constexpr int rounds = 9;
    std::vector<double> replay_times, png_times;
    long frames = 0;
    std::size_t bytes = 0;
    CountingSink sink;
    const auto replays = [&] {
        frames = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& file : files) frames += write_replay(file, look, options, sink);
        replay_times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    const auto pngs = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& file : files) {
            write_png(page_of(file), look, sink);
            sink.pass_on();
        }
        png_times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    for (int round = 0; round < rounds; ++round) {
        const std::size_t before = sink.count;
        if (round % 2 == 0) replays(), pngs();
        else pngs(), replays();
        bytes = sink.count - before;
    }
    const double replay_ms = median(replay_times) * 1e3 / static_cast<double>(files.size());
    const double png_ms = median(png_times) * 1e3 / static_cast<double>(files.size());
    std::printf("Replay of %zu typical files at the viewer's pace (80 x 25, title line, a frame every %u ms of model "
                "time), median of %d interleaved rounds\n", files.size(), options.frame_ms, rounds);
    std::printf("  replay:      %7.3f ms a file, %5.1f frames a file, %6.3f ms a frame (the run made twice: counted, "
                "then written)\n", replay_ms, static_cast<double>(frames) / static_cast<double>(files.size()),
                replay_ms * static_cast<double>(files.size()) / static_cast<double>(frames));
    std::printf("  png (page):  %7.3f ms a file\n", png_ms);
    std::printf("  replay / png: %6.2f; bytes of both a round %zu\n", replay_ms / png_ms, bytes);
}

// Scrolling text of `mib` MiB, replayed a frame every 10 s of model time.
int replay_once(const Look& look, int mib) {
    const std::string file = plain_text(static_cast<std::size_t>(mib) << 20);
    ReplayOptions options;
    options.frame_ms = 10000;
    options.max_frames = 1 << 30;
    CountingSink sink;
    write_replay(file, look, options, sink);
    std::printf("%zu\n", sink.total());
    return 0;
}

bool memory(const std::string& font_file) {
    std::printf("\npeak resident size of a replay into a sink that counts, each in a process of its own "
                "(a frame every 10 s of model time)\n");
    bool met = true;
    for (const int mib : {1, 16}) {
        const SelfRun peak = run_self("varnook_bench_replay", {"--font", font_file, "--mib", std::to_string(mib)});
        const double allowed = mib + 16.0;
        const double got = static_cast<double>(peak.peak_kib) / 1024;
        const bool ok = peak.ok && got <= allowed;
        met = met && ok;
        std::printf("  %2d MiB input: %7.2f MiB peak, %.1f MiB of APNG passed on   target: at most %.0f MiB  %s\n",
                    mib, got, static_cast<double>(peak.printed) / (1 << 20), allowed, ok ? "met" : "MISSED");
    }
    return met;
}

}  // namespace
}  // namespace varnook::bench

int main(int argc, char** argv) {
    using namespace varnook;
    const std::string font_file = bench::option_value(argc, argv, "--font");
    const int mib = std::atoi(bench::option_value(argc, argv, "--mib").c_str());
    const auto font = bench::bench_font("varnook_bench_replay", font_file);
    if (!font) return 1;
    Look look;
    look.font = &*font;
    if (mib > 0) return bench::replay_once(look, mib);
    bench::cost_per_frame(look);
    return bench::memory(font_file) ? 0 : 1;
}
