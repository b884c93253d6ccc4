// The replay as it streams: its cost per frame on typical files against
// the PNG of the same files (measured in the same run, rounds interleaved),
// and its peak memory for inputs of 1 and 16 MiB, each replayed in a
// process of its own into a sink that only counts what it is passed (no
// disk), against the input's own size.
//
//   varnook_bench_replay --font FILE                 the figures
//   varnook_bench_replay --font FILE --mib N         one replay of N MiB (what the memory runs are)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_core.h"
#include "convert/canvas/pages.h"
#include "convert/canvas/replay.h"
#include "convert/canvas/source.h"
#include "convert/formats/apng.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"
#include "convert/formats/png.h"
#include "convert/picture/font.h"
#include "process/escaped_name.h"

namespace varnook::bench {
namespace {

// Takes what a writer passes on, counts it and lets it go.
class CountingSink final : public OutputSink {
public:
    CountingSink() : OutputSink(buffer_) {}
    void pass_on() override {
        passed += bytes().size();
        bytes().clear();
    }
    std::size_t passed = 0;

private:
    std::string buffer_;
};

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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void cost_per_frame(const Look& look) {
    std::vector<std::string> files;
    for (unsigned seed = 1; seed <= 4; ++seed) files.push_back(colour_art(2000 + 1000 * seed, seed));
    for (unsigned seed = 1; seed <= 2; ++seed) files.push_back(plain_text(2000, seed));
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
            ModelSource source(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), false);
            const CanvasResult result = draw_canvases(source, CanvasOptions{});
            write_png(result.canvases.front(), look, sink);
            sink.pass_on();
        }
        png_times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    for (int round = 0; round < rounds; ++round) {
        const std::size_t before = sink.passed;
        if (round % 2 == 0) replays(), pngs();
        else pngs(), replays();
        bytes = sink.passed - before;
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
    std::printf("%zu\n", sink.passed);
    return 0;
}

struct Peak {
    long kib = 0;
    std::size_t output = 0;
    bool ok = false;
};

Peak peak_of(const std::string& font_file, int mib) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        const std::string count = std::to_string(mib);
        execl("/proc/self/exe", "varnook_bench_replay", "--font", font_file.c_str(), "--mib", count.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    char text[32] = {};
    const long got = read(pipe_ends[0], text, sizeof text - 1);
    close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {usage.ru_maxrss, got > 0 ? std::strtoull(text, nullptr, 10) : 0,
            WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

bool memory(const std::string& font_file) {
    std::printf("\npeak resident size of a replay into a sink that counts, each in a process of its own "
                "(a frame every 10 s of model time)\n");
    bool met = true;
    for (const int mib : {1, 16}) {
        const Peak peak = peak_of(font_file, mib);
        const double allowed = mib + 16.0;
        const double got = static_cast<double>(peak.kib) / 1024;
        const bool ok = peak.ok && got <= allowed;
        met = met && ok;
        std::printf("  %2d MiB input: %7.2f MiB peak, %.1f MiB of APNG passed on   target: at most %.0f MiB  %s\n",
                    mib, got, static_cast<double>(peak.output) / (1 << 20), allowed, ok ? "met" : "MISSED");
    }
    return met;
}

}  // namespace
}  // namespace varnook::bench

int main(int argc, char** argv) {
    using namespace varnook;
    std::string font_file;
    int mib = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--font") font_file = argv[i + 1];
        else if (option == "--mib") mib = std::atoi(argv[i + 1]);
    }
    std::string error;
    const auto font = font_file.empty() ? find_default_font(error) : load_font(font_file, error);
    if (!font) {
        if (!font_file.empty()) error = escaped_name(font_file) + ": " + error;
        std::fprintf(stderr, "varnook_bench_replay: %s\n", error.c_str());
        return 1;
    }
    Look look;
    look.font = &*font;
    if (mib > 0) return bench::replay_once(look, mib);
    bench::cost_per_frame(look);
    return bench::memory(font_file) ? 0 : 1;
}
