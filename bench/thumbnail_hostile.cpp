// The thumbnailer's command on 16 MiB inputs built to be slow, each figure a
// ratio against the same command on 16 MiB of plain text measured in the
// same run: clears at widths 80 and 256 (a SAUCE width), a shown byte and a
// clear at width 256 (a row begun after each clear), line-feed storms
// (10,025 line feeds and a clear, repeated), shade bytes B1h and full-screen
// changes; and `--canvas all` (utf8's canvas) on the clear input against the
// same on plain text. Time is the median of interleaved runs; peak memory is
// the largest resident size of one run.
//
//   varnook_bench_thumbnail --font FONT [--runs K] [--binary CONVERTER]
//
// Target: every input at most 3 times the plain text's time.
#include <spawn.h>
#include <sys/resource.h>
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

extern char** environ;

namespace {

#ifndef VARNOOK_CONVERT_BINARY
#define VARNOOK_CONVERT_BINARY "varnook-convert"
#endif

constexpr std::size_t input_size = 16 * 1024 * 1024;

// `unit` repeated to `size` bytes.
std::string repeated(const std::string& unit, std::size_t size) {
    std::string out;
    out.reserve(size + unit.size());
    while (out.size() < size) out += unit;
    out.resize(size);
    return out;
}

// Lines of 20 to 70 characters with CR LF ends, the same every run.
std::string plain_text(std::size_t size) {
    static const char* const words[] = {"the", "screen", "shows", "a", "file", "in", "its", "colours"};
    std::uint64_t state = 1;
    const auto next = [&state](unsigned range) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>(state >> 33) % range;
    };
    std::string out;
    out.reserve(size + 80);
    while (out.size() < size) {
        std::string line;
        const unsigned length = 20 + next(51);
        while (line.size() < length) line += std::string(words[next(8)]) + " ";
        line.resize(length);
        out += line + "\r\n";
    }
    out.resize(size);
    return out;
}

// The end-of-file byte and a SAUCE record of a character file `width` columns wide.
std::string sauce_trailer(int width, std::size_t data_size) {
    std::string record = "SAUCE00";
    record += std::string(35 + 20 + 20, ' ');
    record += "20261225";
    const auto put = [&record](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) record += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(data_size, 4);
    put(1, 1);  // character
    put(1, 1);  // ANSI-like text
    put(static_cast<std::uint64_t>(width), 2);
    put(25, 2);
    put(0, 2 + 2 + 1 + 1);
    record += std::string(22, '\0');
    return "\x1a" + record;
}

// `unit` repeated, then a SAUCE record of a file `width` columns wide.
std::string with_width(const std::string& unit, int width) {
    const std::string trailer = sauce_trailer(width, 0);
    std::string data = repeated(unit, input_size - trailer.size());
    return data + sauce_trailer(width, data.size());
}

// A screen of shade bytes in one colour, then in the next, on and on.
std::string full_screen_changes() {
    static const char hex[] = "0123456789ABCDEF";
    std::string unit;
    for (int colour = 0; colour < 16; ++colour) {
        unit += '@';
        unit += hex[colour % 8];
        unit += hex[15 - colour];
        unit += '@';
        unit += std::string(2000, '\xb1');
    }
    return repeated(unit, input_size);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs `command` with its output streams on /dev/null; its exit status, and its peak resident size in KiB.
int run(const std::vector<std::string>& command, long& peak_kib) {
    std::vector<char*> argv;
    for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    peak_kib = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Input {
    const char* name;
    std::string path;
    bool all_canvas;  // --canvas all -t utf8 in place of the thumbnail
    std::vector<double> times;
    long peak_kib = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string binary = VARNOOK_CONVERT_BINARY;
    std::string font;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--font") font = argv[i + 1];
        else if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--binary") binary = argv[i + 1];
    }
    if (font.empty()) {
        std::fprintf(stderr, "usage: %s --font FONT [--runs K] [--binary CONVERTER]\n", argv[0]);
        return 2;
    }
    std::string folder_template = (std::filesystem::temp_directory_path() / "varnook-thumbnail-bench-XXXXXX").string();
    if (mkdtemp(folder_template.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folder_template;

    std::vector<Input> inputs = {
        {"plain text", folder + "/plain.txt", false, {}},
        {"clears, width 80", folder + "/clear80.txt", false, {}},
        {"clears, width 256", folder + "/clear256.txt", false, {}},
        {"a byte and a clear, 256", folder + "/byte_clear256.txt", false, {}},
        {"line-feed storms", folder + "/storm.txt", false, {}},
        {"shade bytes B1h", folder + "/shade.txt", false, {}},
        {"full-screen changes", folder + "/changes.txt", false, {}},
        {"--canvas all, plain text", folder + "/plain.txt", true, {}},
        {"--canvas all, clears 256", folder + "/clear256.txt", true, {}},
    };
    // Made in a child process: a child started later would otherwise report
    // the peak of the memory these inputs took here as its own.
    const pid_t maker = fork();
    if (maker == 0) {
        write_file(inputs[0].path, plain_text(input_size));
        write_file(inputs[1].path, with_width("@0LS@", 80));
        write_file(inputs[2].path, with_width("@0LS@", 256));
        write_file(inputs[3].path, with_width("x@0LS@", 256));
        write_file(inputs[4].path, repeated(std::string(10025, '\n') + "@0LS@", input_size));
        write_file(inputs[5].path, std::string(input_size, '\xb1'));
        write_file(inputs[6].path, full_screen_changes());
        _exit(0);
    }
    int made = 1;
    if (maker < 0 || waitpid(maker, &made, 0) != maker || made != 0) {
        std::fprintf(stderr, "the inputs could not be made in %s\n", folder.c_str());
        std::filesystem::remove_all(folder);
        return 1;
    }

    const std::string output = folder + "/out";
    bool failed = false;
    for (int round = 0; round < runs; ++round) {
        for (Input& input : inputs) {
            std::vector<std::string> command = {binary, "-q", "--max-bytes", "16M"};
            if (input.all_canvas) {
                command.insert(command.end(), {"--canvas", "all", "-t", "utf8", "-o", output, input.path});
            } else {
                command.insert(command.end(), {"--thumbnail", "256", "--font", font, "-o", output, input.path});
            }
            long peak = 0;
            const double start = now();
            const int status = run(command, peak);
            input.times.push_back(now() - start);
            input.peak_kib = std::max(input.peak_kib, peak);
            if (status != 0) {
                std::fprintf(stderr, "%s: exit status %d\n", input.name, status);
                failed = true;
            }
        }
    }
    std::filesystem::remove_all(folder);

    std::printf("the thumbnailer's command (-q --max-bytes 16M --thumbnail 256) on 16 MiB inputs, median of %d "
                "interleaved runs, against 16 MiB of plain text\n",
                runs);
    std::printf("%-26s %9s %9s %10s %9s  %s\n", "input", "time", "ratio", "peak", "ratio", "target: time <= 3 x");
    bool met = !failed;
    for (const Input& input : inputs) {
        const Input& reference = input.all_canvas ? inputs[7] : inputs[0];
        const double time = median(input.times);
        const double ratio = time / median(reference.times);
        const double memory = static_cast<double>(input.peak_kib) / static_cast<double>(reference.peak_kib);
        met = met && ratio <= 3;
        std::printf("%-26s %7.3f s %9.2f %7ld KiB %9.2f  %s\n", input.name, time, ratio, input.peak_kib, memory,
                    ratio <= 3 ? "met" : "MISSED");
    }
    return met ? 0 : 1;
}
