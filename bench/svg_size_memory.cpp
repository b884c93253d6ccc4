// The SVG output against the HTML of the same file: bytes written for a
// 400-row text file and a 25-row art file (a ratio each), and the peak
// memory of writing it for 25 and for 10,000 rows of art into a sink that
// only counts what it is passed, each size in a process of its own.
//
//   varnook_bench_svg --font FILE
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "bench_core.h"
#include "convert/formats/html.h"
#include "convert/formats/look.h"
#include "convert/formats/svg.h"
#include "picture_bench.h"

namespace varnook::bench {
namespace {

// A file of `rows` lines made by `make` (which takes a byte count).
template <typename Make>
std::string file_of_rows(int rows, Make make) {
    std::size_t bytes = static_cast<std::size_t>(rows) * 40;
    for (;;) {
        std::string file = make(bytes);
        if (page_of(file).rows >= rows) {
            // Cut at the line end of row `rows`, which would start another.
            std::size_t at = 0;
            for (int row = 0; row < rows; ++row) at = file.find("\r\n", at) + 2;
            file.resize(at - 2);
            return file;
        }
        bytes *= 2;
    }
}

// A figure of /proc/self/status ("VmRSS", "VmHWM"), in KiB.
long status_kib(const char* name) {
    long value = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t length = std::strlen(name);
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::strncmp(line, name, length) == 0 && line[length] == ':') value = std::atol(line + length + 1);
        std::fclose(status);
    }
    return value;
}

// Starts the peak resident size afresh from the size now (Linux's
// clear_refs); false where that cannot be done.
bool reset_peak() {
    FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr) return false;
    const bool done = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && done;
}

struct Peak {
    long before_kib = 0;  // with the canvas drawn
    long peak_kib = 0;    // the peak from then on, the SVG written
    std::size_t bytes = 0;
    long extra() const { return peak_kib - before_kib; }
};

// Writes the SVG of `rows` rows of art in a child process, into the
// counting sink (or, with `keep`, a sink that keeps it whole); what it used.
Peak svg_peak(int rows, const Look& look, bool keep = false) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_ends[0]);
        const Canvas canvas = page_of(file_of_rows(rows, [](std::size_t bytes) { return colour_art(bytes, 7); }));
        Peak peak;
        if (reset_peak()) {
            peak.before_kib = status_kib("VmRSS");
            CountingSink sink;
            std::string whole;
            OutputSink keeping(whole);
            write_svg(canvas, look, keep ? keeping : sink);
            peak.bytes = keep ? whole.size() : sink.total();
            peak.peak_kib = status_kib("VmHWM");
        }
        const bool sent = ::write(pipe_ends[1], &peak, sizeof peak) == static_cast<ssize_t>(sizeof peak);
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    Peak peak;
    if (::read(pipe_ends[0], &peak, sizeof peak) != static_cast<ssize_t>(sizeof peak)) peak = {};
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return peak;
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

int run(const std::string& font_file) {
    const std::optional<BitmapFont> font = bench_font("varnook_bench_svg", font_file);
    if (!font) return 1;
    Look look;
    look.font = &*font;

    struct Sized {
        const char* name;
        std::string file;
    };
    const Sized files[] = {
        {"400-row text file", file_of_rows(400, [](std::size_t bytes) { return plain_text(bytes, 3); })},
        {"25-row art file", file_of_rows(25, [](std::size_t bytes) { return colour_art(bytes, 3); })},
    };
    for (const Sized& sized : files) {
        const Canvas canvas = page_of(sized.file);
        CountingSink svg, html;
        write_svg(canvas, look, svg);
        write_html(canvas, look, html);
        const double ratio = static_cast<double>(svg.total()) / static_cast<double>(html.total());
        std::printf("svg / html bytes, %s (%d rows): %.2f (%zu / %zu)   target: <= 8  %s\n", sized.name, canvas.rows,
                    ratio, svg.count, html.count, verdict(ratio <= 8));
    }

    const Peak small = svg_peak(25, look), large = svg_peak(10000, look), kept = svg_peak(10000, look, true);
    const double ratio = static_cast<double>(large.extra()) / static_cast<double>(std::max(small.extra(), 1L));
    std::printf("svg writing's peak memory beyond the canvas, art of 25 rows: %ld KiB (%zu bytes written)\n",
                small.extra(), small.bytes);
    std::printf("svg writing's peak memory beyond the canvas, art of 10,000 rows: %ld KiB (%.1f MB written; "
                "the process then %.2f MiB)\n",
                large.extra(), static_cast<double>(large.bytes) / 1e6, large.before_kib / 1024.0);
    std::printf("  (the same kept whole in memory: %ld KiB)\n", kept.extra());
    std::printf("svg peak memory beyond the canvas, 10,000 rows / 25 rows: %.2f   target: flat (<= 1.5)  %s\n", ratio,
                verdict(ratio <= 1.5));
    return 0;
}

}  // namespace
}  // namespace varnook::bench

int main(int argc, char** argv) {
    return varnook::bench::run(varnook::bench::option_value(argc, argv, "--font"));
}
