// Output size: the bytes the renderer sends to a terminal of 80 x 25 for the
// demo files and for random coloured text, set beside the least any renderer
// must send there for the same steps (least_output.h), for xterm-256color
// (target: at most 1.05 times the least) and for screen, which has no
// background-colour erase (no target).
//
//   varnook_bench_output_size [FILE...]    (the demo files by default)
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_core.h"
#include "least_output.h"

namespace varnook::bench {
namespace {

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;

// Renders every step and adds up the least for it beside.
class MeasuredDisplay final : public Display {
public:
    explicit MeasuredDisplay(const TerminalDescription& description)
        : renderer_(description, screen_columns, screen_rows),
          least_(description, GlyphSet::utf8, screen_columns, screen_rows) {}

    int columns() const override { return screen_columns; }
    int rows() const override { return screen_rows; }
    void show(const ScreenGrid& grid, std::span<const std::uint8_t> written) override {
        least_.step(grid, written);
        renderer_.show(grid, written);
    }

    std::size_t sent() const { return renderer_.bytes_sent; }
    const LeastOutput& least() const { return least_; }

private:
    NullTerminalDisplay renderer_;
    LeastOutput least_;
};

// Words in random colours (a code every one to four words, now and then a
// blinking background), in lines of up to 79 cells.
std::string random_coloured_text(std::size_t bytes, unsigned seed) {
    static constexpr const char* words[] = {"colour", "text", "on", "the", "screen", "\xDB\xDB", "\xB1\xB1\xB1", "@", "x"};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < bytes) {
        std::size_t line = 0;
        const std::size_t length = 10 + random() % 70;
        while (line < length) {
            if (random() % 3 == 0) {
                const int background = random() % 10 == 0 ? 8 + random() % 8 : random() % 8;
                text += '@';
                text += "0123456789ABCDEF"[background];
                text += "0123456789ABCDEF"[random() % 16];
                text += '@';
            }
            std::string word = words[random() % std::size(words)];
            if (word == "@") word = "@@";  // an @ that is shown, not a code
            if (line + word.size() + 1 > 79) break;
            text += word + ' ';
            line += word.size() + 1;
        }
        text += "\r\n";
    }
    return text;
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

struct Input {
    std::string name;
    std::string bytes;
};

// The ratio of one input on one terminal; true when it meets `target` (0: none).
bool measure(const Input& input, const char* term, double target) {
    const TerminalDescription description = describe_terminal(term, false);
    RepeatingSource source(input.bytes, input.bytes.size());
    MeasuredDisplay display(description);
    run_core(source, display);
    const LeastOutput& least = display.least();
    const double ratio = static_cast<double>(display.sent()) / static_cast<double>(least.bytes());
    const bool met = target == 0 || ratio <= target;
    std::printf("%-16s %-22s %8zu %9zu %9zu %7.3f  %-10s (least: glyphs %zu, pen %zu, moves %zu, clears %zu, bells %zu)\n",
                term, input.name.c_str(), input.bytes.size(), display.sent(), least.bytes(), ratio,
                target == 0 ? "no target" : met ? "met" : "MISSED", least.glyphs, least.pen, least.moves, least.clears,
                least.bells);
    return met;
}

}  // namespace
}  // namespace varnook::bench

int main(int argc, char** argv) {
    using namespace varnook::bench;
    std::vector<Input> inputs;
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) {
        for (const char* name : {"palette.txt", "boxes.txt", "plain.txt"})
            files.push_back(std::string(VARNOOK_EXAMPLES_DIR) + "/" + name);
    }
    for (const std::string& file : files) {
        const std::string bytes = read_file(file);
        if (bytes.empty()) {
            std::fprintf(stderr, "varnook_bench_output_size: %s: no such file or empty\n", file.c_str());
            return 2;
        }
        inputs.push_back({file.substr(file.find_last_of('/') + 1), bytes});
    }
    inputs.push_back({"random coloured text", random_coloured_text(20000, 7)});
    inputs.push_back({"colour art", colour_art(20000)});

    std::printf("output size on a terminal of 80 x 25: bytes sent / the least any renderer must send\n");
    std::printf("%-16s %-22s %8s %9s %9s %7s  %s\n", "TERM", "input", "in", "sent", "least", "ratio", "target 1.05");
    bool all_met = true;
    for (const Input& input : inputs) all_met = measure(input, "xterm-256color", 1.05) && all_met;
    for (const Input& input : inputs) measure(input, "screen", 0);
    return all_met ? 0 : 1;
}
