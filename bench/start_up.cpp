// A process a file: what one `varnook-convert` run costs from exec to exit,
// side by side with its references in the same run (rounds interleaved,
// median of 5): a small html against `aha` on the same input, and the
// freedesktop thumbnailer's own command (read from its entry) on an 80 x 25
// file against /bin/true plus the thumbnail's own encoding, measured in
// a process of its own. Every output goes to a file that did not exist before.
// An empty C++ program runs beside them: what the shared C++ runtime alone
// costs a process, the floor under both figures.
//
//   varnook_bench_start_up --font FILE [--runs N] [--convert BINARY --entry FILE]
//                          another build's converter and its thumbnailer entry
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "convert/canvas/pages.h"
#include "convert/canvas/source.h"
#include "convert/formats/thumbnail.h"
#include "convert/picture/font.h"
#include "figures.h"
#include "process/escaped_name.h"

extern char** environ;

namespace varnook::bench {
namespace {

constexpr int processes_a_round = 100;
constexpr int thumbnail_size = 256;

// Runs `arguments` with standard output on `output` (or /dev/null when
// empty); false when it could not be started or did not exit 0.
bool run_process(const std::vector<std::string>& arguments, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.empty() ? "/dev/null" : output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failure = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An 80 x 25 screen of colour and line drawing, as menus and banners are.
std::string screen_file(int rows, unsigned seed) {
    std::string text = "@0F@@0LS@";
    unsigned state = seed;
    const auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fff; };
    for (int row = 0; row < rows; ++row) {
        int column = 0;
        while (column < 79) {
            char code[8];
            std::snprintf(code, sizeof code, "@%X%X@", next() % 8, 8 + next() % 8);
            text += code;
            const int run = std::min<int>(79 - column, 3 + static_cast<int>(next() % 12));
            static const unsigned char glyphs[] = {0xC4, 0xCD, 0xB3, 0xBA, 0xDB, 0xB1, 0xB0, 'M', 'e', 'n', 'u', ' '};
            for (int i = 0; i < run; ++i) text += static_cast<char>(glyphs[next() % sizeof glyphs]);
            column += run;
        }
        if (row + 1 < rows) text += "\r\n";
    }
    return text;
}

// The thumbnailer entry's Exec line as arguments, %s, %o and %i put in,
// the font named before the input; empty when there is none.
std::vector<std::string> thumbnailer_command(const std::string& entry_file, const std::string& binary,
                                             const std::string& font_file, const std::string& output,
                                             const std::string& input) {
    std::ifstream entry(entry_file);
    std::string line;
    while (std::getline(entry, line) && line.rfind("Exec=", 0) != 0) {
    }
    std::vector<std::string> arguments;
    std::istringstream words(line.substr(std::min<std::size_t>(line.size(), 5)));
    for (std::string word; words >> word;) {
        if (arguments.empty()) word = binary;
        else if (word == "%s") word = std::to_string(thumbnail_size);
        else if (word == "%o") word = output;
        else if (word == "%i") word = input;
        else if (word == "--") arguments.insert(arguments.end(), {"--font", font_file});
        arguments.push_back(word);
    }
    return arguments;
}

// The thumbnail's own encoding of the same file, as a one-file run pays
// it: the first encoding in a process of its own (forked from this one,
// which never encodes), from the drawn canvas to the PNG's bytes; ms, or a
// negative number when the child failed.
double encoding_ms(const std::string& file, const BitmapFont& font) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        ModelSource source(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), false);
        const CanvasResult result = draw_canvases(source, CanvasOptions{});
        std::string out;
        const auto start = std::chrono::steady_clock::now();
        // The square the thumbnailer's entry asks for.
        append_thumbnail(result.canvases.front(), font, PictureOptions{},
                         ThumbnailShape{.width = thumbnail_size, .square = true}, out);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const bool sent = write(ends[1], &ms, sizeof ms) == static_cast<ssize_t>(sizeof ms);
        _exit(sent && !out.empty() ? 0 : 1);
    }
    close(ends[1]);
    double ms = -1;
    if (read(ends[0], &ms, sizeof ms) != static_cast<ssize_t>(sizeof ms)) ms = -1;
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

struct Contender {
    const char* name;
    std::function<std::vector<std::string>(const std::string& output)> command;
    bool to_standard_output;  // else the command names its output itself
    std::vector<double> times;  // ms a process, one a round
};

int run(const std::string& font_file, int rounds, const std::string& convert, const std::string& entry) {
    std::string error;
    const auto font = load_font(font_file, error);
    if (!font) {
        std::fprintf(stderr, "varnook_bench_start_up: %s: %s\n", escaped_name(font_file).c_str(), error.c_str());
        return 1;
    }
    std::string folder_template = (std::filesystem::temp_directory_path() / "varnook_bench_start_up.XXXXXX").string();
    if (mkdtemp(folder_template.data()) == nullptr) return 1;
    const std::filesystem::path folder = folder_template;
    const std::string small = (folder / "small.txt").string();
    const std::string screen = (folder / "screen.txt").string();
    const std::string small_text = screen_file(8, 1);
    const std::string screen_text = screen_file(25, 2);
    std::ofstream(small, std::ios::binary) << small_text;
    std::ofstream(screen, std::ios::binary) << screen_text;

    std::vector<Contender> contenders = {
        {"/bin/true", [](const std::string&) { return std::vector<std::string>{"/bin/true"}; }, true, {}},
        {"aha -f FILE > OUT", [&](const std::string&) { return std::vector<std::string>{"aha", "-f", small}; },
         true, {}},
        {"an empty C++ program",
         [](const std::string&) { return std::vector<std::string>{VARNOOK_EMPTY_PROGRAM}; }, true, {}},
        {"varnook-convert -q -t html -o OUT FILE",
         [&](const std::string& out) { return std::vector<std::string>{convert, "-q", "-t", "html", "-o", out, small}; },
         false, {}},
        {"the thumbnailer's command, 80 x 25",
         [&](const std::string& out) { return thumbnailer_command(entry, convert, font_file, out, screen); }, false, {}},
    };

    std::vector<double> encodings;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
            Contender& c = contenders[(turn + static_cast<std::size_t>(round)) % contenders.size()];
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < processes_a_round; ++i) {
                const std::string out = (folder / ("out" + std::to_string(i))).string();
                const bool ok = c.to_standard_output ? run_process(c.command(out), out) : run_process(c.command(out), "");
                if (!ok) {
                    std::fprintf(stderr, "varnook_bench_start_up: %s failed\n", c.name);
                    std::filesystem::remove_all(folder);
                    return 1;
                }
            }
            c.times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                              processes_a_round);
            for (int i = 0; i < processes_a_round; ++i) std::filesystem::remove(folder / ("out" + std::to_string(i)));
        }
        for (int i = 0; i < 9; ++i) encodings.push_back(encoding_ms(screen_text, *font));
    }
    const double encode = median(encodings);
    std::filesystem::remove_all(folder);

    const double truth = median(contenders[0].times), aha = median(contenders[1].times);
    const double empty = median(contenders[2].times);
    const double html = median(contenders[3].times), thumbnail = median(contenders[4].times);
    std::printf("A process a file, %d processes a round, median of %d interleaved rounds (each output a new file)\n",
                processes_a_round, rounds);
    for (const Contender& c : contenders) std::printf("  %-42s %7.3f ms\n", c.name, median(c.times));
    std::printf("  the thumbnail's own encoding, %d px, the first in a process: %7.3f ms\n", thumbnail_size, encode);
    const bool html_met = html <= 1.1 * aha;
    const double allowed = 2 * truth + encode;
    const bool thumbnail_met = thumbnail <= allowed;
    std::printf("  html ÷ aha:                                  %6.2f   target: at most 1.1  %s\n", html / aha,
                html_met ? "met" : "MISSED");
    std::printf("  thumbnail ÷ (2 x /bin/true + encoding):      %6.2f   target: at most 1    %s\n", thumbnail / allowed,
                thumbnail_met ? "met" : "MISSED");
    std::printf("  the floor: empty C++ program ÷ aha %.2f, ÷ /bin/true %.2f; html − empty %.3f ms, thumbnail − "
                "encoding − empty %.3f ms\n",
                empty / aha, empty / truth, html - empty, thumbnail - encode - empty);
    return html_met && thumbnail_met ? 0 : 1;
}

}  // namespace
}  // namespace varnook::bench

int main(int argc, char** argv) {
    std::string font_file;
    std::string convert = VARNOOK_CONVERT_BINARY;
    std::string entry = VARNOOK_THUMBNAILER_ENTRY;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--font") font_file = argv[i + 1];
        else if (option == "--runs") rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--convert") convert = argv[i + 1];
        else if (option == "--entry") entry = argv[i + 1];
    }
    if (font_file.empty()) {
        std::fprintf(stderr, "usage: varnook_bench_start_up --font FILE [--runs N] [--convert BINARY --entry FILE]\n");
        return 2;
    }
    return varnook::bench::run(font_file, rounds, convert, entry);
}
