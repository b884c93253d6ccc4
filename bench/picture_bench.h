// What the benchmarks of the converter's pictures share: the font they draw
// with, typical files and their pages, and a sink that only counts what a
// writer passes on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_core.h"
#include "convert/canvas/pages.h"
#include "convert/canvas/source.h"
#include "convert/formats/output_sink.h"
#include "convert/picture/font.h"
#include "process/escaped_name.h"

namespace varnook::bench {

// The VALUE of `NAME VALUE` among a benchmark's options (pairs after the
// program's name), or "" when it is not there.
inline std::string option_value(int argc, char** argv, const std::string& name) {
    std::string value;
    for (int i = 1; i + 1 < argc; i += 2)
        if (argv[i] == name) value = argv[i + 1];
    return value;
}

// The font of FILE (--font FILE), or the system's own when FILE is empty;
// none, said on standard error as `program`, when it cannot be had.
inline std::optional<BitmapFont> bench_font(const char* program, const std::string& font_file) {
    std::string error;
    std::optional<BitmapFont> font = font_file.empty() ? find_default_font(error) : load_font(font_file, error);
    if (!font) {
        if (!font_file.empty()) error = escaped_name(font_file) + ": " + error;
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    }
    return font;
}

// Typical files: colour art (about one run in sixteen blinks) and plain
// text, of a few KB each.
inline std::vector<std::string> typical_files() {
    std::vector<std::string> files;
    for (unsigned seed = 1; seed <= 4; ++seed) files.push_back(colour_art(2000 + 1000 * seed, seed));
    for (unsigned seed = 1; seed <= 2; ++seed) files.push_back(plain_text(2000, seed));
    return files;
}

// The page canvas of `file`.
inline Canvas page_of(const std::string& file) {
    ModelSource source(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), false);
    CanvasResult result = draw_canvases(source, CanvasOptions{});
    return std::move(result.canvases.front());
}

// Takes what a writer passes on, counts it and lets it go, as a sink that
// writes to a file as the bytes come holds none of them.
class CountingSink final : public OutputSink {
public:
    CountingSink() : OutputSink(buffer_) {}
    void pass_on() override {
        count += buffer_.size();
        buffer_.clear();
    }
    // Every byte written, those not passed on yet too.
    std::size_t total() {
        pass_on();
        return count;
    }
    std::size_t count = 0;

private:
    std::string buffer_;
};

}  // namespace varnook::bench
