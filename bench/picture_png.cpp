// The PNG writer: time per 80 x 25 screen against the least a PNG of the
// same pixels costs, drawing them (the same drawing) into one buffer and
// compressing that in one libdeflate call at the writer's level, measured
// in the same run, rounds interleaved (zlib's compress2 at level 6 beside
// them, for what the compressor gained); and its peak memory for a tall canvas against a screen, each
// in a process of its own.
//
//   varnook_bench_png --font FILE               the figures
//   varnook_bench_png --font FILE --rows N      one write of an 80 x N canvas (what the memory runs are)
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_core.h"
#include "convert/formats/look.h"
#include "convert/formats/output_sink.h"
#include "convert/formats/png.h"
#include "convert/picture/font.h"
#include "figures.h"
#include "picture_bench.h"
#include "process/memory_source.h"
#include "viewer/model_run.h"

namespace varnook::bench {
namespace {

Canvas screen_after(const std::string& input) {
    MemoryByteSource source(input);
    ModelRun run(source, {"varnook"}, ModelRunOptions{80, 25, TitleLine::left_out});
    run.run();
    Canvas canvas{80, 25, {}};
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) canvas.cells.push_back(run.screen().cell(column, row));
    return canvas;
}

// Typical files: colour art and plain text of a few KB each.
std::vector<Canvas> typical_screens() {
    std::vector<Canvas> screens;
    for (unsigned seed = 1; seed <= 4; ++seed) screens.push_back(screen_after(colour_art(4000, seed)));
    for (unsigned seed = 1; seed <= 2; ++seed) screens.push_back(screen_after(plain_text(2000, seed)));
    return screens;
}

// The same pixels drawn into one buffer.
void draw_image(const Canvas& canvas, const BitmapFont& font, std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> scratch;
    std::vector<std::uint8_t> rows;
    image.clear();
    for (int row = 0; row < canvas.rows; ++row) {
        draw_png_cell_row(canvas, font, {}, row, scratch, rows);
        image.insert(image.end(), rows.begin(), rows.end());
    }
}

// ... and compressed in one libdeflate call, a compressor set up once.
std::size_t reference_png(const Canvas& canvas, const BitmapFont& font, std::vector<std::uint8_t>& image,
                          std::vector<Bytef>& compressed) {
    static libdeflate_compressor* const compressor = libdeflate_alloc_compressor(PngDeflater::picture_level);
    draw_image(canvas, font, image);
    compressed.resize(libdeflate_zlib_compress_bound(compressor, image.size()));
    return libdeflate_zlib_compress(compressor, image.data(), image.size(), compressed.data(), compressed.size());
}

// ... or in one compress2 at zlib's default level, as the writer did before.
std::size_t zlib_png(const Canvas& canvas, const BitmapFont& font, std::vector<std::uint8_t>& image,
                     std::vector<Bytef>& compressed) {
    draw_image(canvas, font, image);
    compressed.resize(compressBound(image.size()));
    uLongf length = compressed.size();
    compress2(compressed.data(), &length, image.data(), image.size(), 6);
    return length;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool time_per_screen(const BitmapFont& font) {
    const std::vector<Canvas> screens = typical_screens();
    constexpr int rounds = 21;
    constexpr int passes = 20;
    std::vector<double> writer_times;
    std::vector<double> reference_times;
    std::vector<double> zlib_times;
    std::vector<std::uint8_t> image;
    std::vector<Bytef> compressed;
    std::string out;
    OutputSink sink(out);
    Look look;
    look.font = &font;
    std::size_t written = 0;
    std::size_t reference_bytes = 0;
    std::size_t zlib_bytes = 0;
    const auto writer = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int pass = 0; pass < passes; ++pass)
            for (const Canvas& screen : screens) {
                out.clear();
                write_png(screen, look, sink);
                written += out.size();
            }
        writer_times.push_back(seconds_since(start) / (passes * static_cast<double>(screens.size())));
    };
    const auto reference = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int pass = 0; pass < passes; ++pass)
            for (const Canvas& screen : screens) reference_bytes += reference_png(screen, font, image, compressed);
        reference_times.push_back(seconds_since(start) / (passes * static_cast<double>(screens.size())));
    };
    const auto zlib = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int pass = 0; pass < passes; ++pass)
            for (const Canvas& screen : screens) zlib_bytes += zlib_png(screen, font, image, compressed);
        zlib_times.push_back(seconds_since(start) / (passes * static_cast<double>(screens.size())));
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) writer(), reference(), zlib();
        else zlib(), reference(), writer();
    }
    const double writer_ms = median(writer_times) * 1e3;
    const double reference_ms = median(reference_times) * 1e3;
    const double ratio = writer_ms / reference_ms;
    const double files = static_cast<double>(rounds) * passes * static_cast<double>(screens.size());
    std::printf("PNG of an 80 x 25 screen (%zu typical screens, median of %d interleaved rounds)\n", screens.size(),
                rounds);
    std::printf("  write_png:                     %6.3f ms a screen, %6.0f bytes\n", writer_ms,
                static_cast<double>(written) / files);
    std::printf("  reference (draw + libdeflate): %6.3f ms a screen, %6.0f bytes of zlib stream\n", reference_ms,
                static_cast<double>(reference_bytes) / files);
    std::printf("  draw + zlib's compress2 (6):   %6.3f ms a screen, %6.0f bytes (write_png / this: %.2f)\n",
                median(zlib_times) * 1e3, static_cast<double>(zlib_bytes) / files, writer_ms / (median(zlib_times) * 1e3));
    std::printf("  write_png / reference:         %6.2f   target: at most 1.2  %s\n", ratio,
                ratio <= 1.2 ? "met" : "MISSED");
    return ratio <= 1.2;
}

// A text-like canvas of `rows` rows, as a long scrolled file leaves it.
Canvas text_canvas(int rows) {
    const std::string text = plain_text(static_cast<std::size_t>(rows) * 40);
    Canvas canvas{80, rows, std::vector<ScreenCell>(static_cast<std::size_t>(rows) * 80)};
    std::size_t at = 0;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < 80 && at < text.size() && text[at] != '\r'; ++column, ++at)
            canvas.cells[static_cast<std::size_t>(row) * 80 + static_cast<std::size_t>(column)] =
                ScreenCell{static_cast<std::uint8_t>(text[at]), CellAttribute{static_cast<std::uint8_t>(row % 7 + 9)}};
        while (at < text.size() && text[at] != '\n') ++at;
        ++at;
    }
    return canvas;
}

int write_once(const BitmapFont& font, int rows) {
    const Canvas canvas = text_canvas(rows);
    std::string out;
    OutputSink sink(out);
    Look look;
    look.font = &font;
    write_png(canvas, look, sink);
    std::printf("%zu\n", out.size());
    return 0;
}

// One write of an 80 x `rows` canvas, in a process of its own.
SelfRun write_in_child(const std::string& font_file, int rows) {
    return run_self("varnook_bench_png", {"--font", font_file, "--rows", std::to_string(rows)});
}

bool memory(const std::string& font_file, const BitmapFont& font) {
    constexpr int tall_rows = 10000;
    const SelfRun screen = write_in_child(font_file, 25);
    const SelfRun tall = write_in_child(font_file, tall_rows);
    const double mib = 1024 * 1024;
    const double image = 80.0 * font.width * tall_rows * font.height / 2 / mib;
    const double canvas = 80.0 * tall_rows * sizeof(ScreenCell) / mib;
    const double growth = static_cast<double>(tall.peak_kib - screen.peak_kib) / 1024;
    // What the tall run must hold besides: its canvas, its output (with the
    // string's spare room) and the text it was made from.
    const double allowed = canvas + 2 * static_cast<double>(tall.printed) / mib + 2;
    const bool met = screen.ok && tall.ok && growth <= allowed;
    std::printf("\npeak resident size of one PNG write, each in a process of its own\n");
    std::printf("  80 x 25 canvas:      %7.2f MiB\n", screen.peak_kib / 1024.0);
    std::printf("  80 x %d canvas:  %7.2f MiB (canvas %.2f MiB, PNG %.2f MiB; the whole image would be %.1f MiB)\n",
                tall_rows, tall.peak_kib / 1024.0, canvas, static_cast<double>(tall.printed) / mib, image);
    std::printf("  growth:              %7.2f MiB   target: at most canvas + 2 x PNG + 2 MiB = %.2f MiB  %s\n", growth,
                allowed, met ? "met" : "MISSED");
    return met;
}

}  // namespace
}  // namespace varnook::bench

int main(int argc, char** argv) {
    using namespace varnook;
    const std::string font_file = bench::option_value(argc, argv, "--font");
    const int rows = std::atoi(bench::option_value(argc, argv, "--rows").c_str());
    const auto font = bench::bench_font("varnook_bench_png", font_file);
    if (!font) return 1;
    if (rows > 0) return bench::write_once(*font, rows);
    const bool timed = bench::time_per_screen(*font);
    const bool flat = bench::memory(font_file, *font);
    return timed && flat ? 0 : 1;
}
