// varnook_model_screen: runs the whole viewer over an in-memory display, with
// no pauses, and prints the model screen it leaves, for tests that compare a
// real terminal with it.
//
//   varnook_model_screen [OPTIONS] COLUMNS ROWS [FILE]
//
// FILE is read as the viewer reads its argument; without it, standard input.
// Options say where a run that a test interrupts stops:
//   --break-in-pause K   the break key is pressed during the K-th pause
//                        (1 is the title's; K + 1 comes before input byte K)
//   --end-in-pause K     the run is cut off during the K-th pause, as an
//                        ending signal cuts it: the screen stays as it is
//   --break-in-read      the break key is pressed while the viewer waits in
//                        a read of standard input
// and --no-title runs the viewer without its title line and title pause, as
// the converter runs it.
//
// Output, all in ASCII:
//   COLUMNS ROWS CURSOR_COLUMN CURSOR_ROW EXIT BELLS
//   then one line for each row: its cells as BYTE:ATTRIBUTE hex pairs,
//   separated by blanks.
// EXIT is the process's exit code, or -1 for a run cut off by --end-in-pause;
// BELLS the number of bells the display was given.
// The viewer's own report of a failed input goes to standard error, as it
// would from the real program. A FILE that the program turns down before it
// draws anything (missing, a directory, unreadable) gives the line
// "0 0 0 0 1 0" and no rows: the terminal is left as it was.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "process/input_check.h"
#include "process/input_stream.h"
#include "viewer/model_run.h"

namespace {

using namespace varnook;

// Thrown from a pause where the run is cut off.
struct RunCutOff {};

struct Options {
    int columns = 0;
    int rows = 0;
    std::string file;
    long break_in_pause = 0;
    long end_in_pause = 0;
    bool break_in_read = false;
    bool no_title = false;
};

// A pause that waits for nothing and counts; it presses the break key or
// cuts the run off at the pause the options name.
class CountingPause final : public Pause {
public:
    explicit CountingPause(const Options& options) : options_(options) {}

    void pause_ms(unsigned) override {
        ++count_;
        if (count_ == options_.break_in_pause && console != nullptr) console->on_break_key();
        if (count_ == options_.end_in_pause) throw RunCutOff{};
    }

    Console* console = nullptr;

private:
    const Options& options_;
    long count_ = 0;
};

// Real files and standard input; a read of standard input can stand for a
// wait that the break key cuts short, acted on as the program acts on it.
class ModelSource final : public ByteSource {
public:
    explicit ModelSource(const Options& options) : options_(options) {}

    int open_read_only(const std::string& name, int& error) override { return posix_.open_read_only(name, error); }

    long read(int handle, std::uint8_t* buffer, std::size_t size, int& error) override {
        if (options_.break_in_read && handle == STDIN_FILENO && console != nullptr) {
            console->on_break_key();
            console->act_on_break();
        }
        return posix_.read(handle, buffer, size, error);
    }

    Console* console = nullptr;

private:
    const Options& options_;
    PosixByteSource posix_;
};

[[noreturn]] void usage() {
    std::fputs("usage: varnook_model_screen [--break-in-pause K | --end-in-pause K | --break-in-read] [--no-title] "
               "COLUMNS ROWS [FILE]\n",
               stderr);
    std::exit(2);
}

long positive_number(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1) usage();
    return value;
}

Options parse_options(int argc, char** argv) {
    Options options;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--break-in-pause" && i + 1 < argc) options.break_in_pause = positive_number(argv[++i]);
        else if (argument == "--end-in-pause" && i + 1 < argc) options.end_in_pause = positive_number(argv[++i]);
        else if (argument == "--break-in-read") options.break_in_read = true;
        else if (argument == "--no-title") options.no_title = true;
        else if (argument.starts_with("--")) usage();
        else positional.push_back(argv[i]);
    }
    if (positional.size() < 2 || positional.size() > 3) usage();
    options.columns = static_cast<int>(positive_number(positional[0]));
    options.rows = static_cast<int>(positive_number(positional[1]));
    if (options.columns > 256 || options.rows > 256) usage();
    if (positional.size() == 3) options.file = positional[2];
    return options;
}

void print_screen(const ScreenGrid& grid, int exit_code, int bells) {
    std::printf("%d %d %d %d %d %d\n", grid.columns(), grid.rows(), grid.cursor.column, grid.cursor.row, exit_code,
                bells);
    for (int row = 0; row < grid.rows(); ++row) {
        for (int column = 0; column < grid.columns(); ++column) {
            const ScreenCell& cell = grid.cell(column, row);
            std::printf(column == 0 ? "%02x:%02x" : " %02x:%02x", cell.character, cell.attribute.value);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    if (const int error = input_check(options.file)) {
        std::fputs(input_failure_report(options.file, error).c_str(), stderr);
        std::fflush(stderr);
        std::printf("0 0 0 0 1 0\n");
        return 0;
    }

    std::vector<std::string> arguments{"varnook"};
    if (!options.file.empty()) arguments.push_back(options.file);
    ModelSource source(options);
    CountingPause pause(options);
    ModelRunOptions run_options;
    run_options.columns = options.columns;
    run_options.rows = options.rows;
    run_options.pause = &pause;
    run_options.title = options.no_title ? TitleLine::left_out : TitleLine::shown;
    ModelRun model(source, arguments, run_options);
    model.display.keep_written = false;
    pause.console = &model.console;
    source.console = &model.console;

    int exit_code = -1;
    try {
        exit_code = model.run();
    } catch (const RunCutOff&) {
        exit_code = -1;
    }
    std::fflush(stderr);
    print_screen(model.screen(), exit_code, model.display.bells);
    return 0;
}
