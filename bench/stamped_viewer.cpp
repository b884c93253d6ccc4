// The viewer as src/main.cpp puts it together, with one addition for the
// pacing benchmark: the pause takes a stamp of the monotonic clock as each
// wait ends, and at the exit the stamps go to the file that
// VARNOOK_PAUSE_STAMPS names, one line each: the pause's length in ms and the
// stamp in ns.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal_display.h"
#include "process/process_frame.h"
#include "viewer/viewer_driver.h"

namespace {

using namespace varnook;

// Waits as the program's pause does, then notes when the wait ended.
class StampingPause final : public Pause {
public:
    explicit StampingPause(Pause& pause) : pause_(pause) { stamps_.reserve(1 << 16); }

    void pause_ms(unsigned milliseconds) override {
        pause_.pause_ms(milliseconds);
        if (stamps_.size() < stamps_.capacity()) stamps_.push_back({milliseconds, monotonic_now_ns()});
    }

    // Writes the stamps to the file VARNOOK_PAUSE_STAMPS names, if any.
    void save() const {
        const char* path = std::getenv("VARNOOK_PAUSE_STAMPS");
        if (path == nullptr) return;
        std::FILE* file = std::fopen(path, "w");
        if (file == nullptr) return;
        for (const Stamp& stamp : stamps_) std::fprintf(file, "%u %lld\n", stamp.milliseconds, stamp.end_ns);
        std::fclose(file);
    }

private:
    struct Stamp {
        unsigned milliseconds;
        long long end_ns;
    };
    Pause& pause_;
    std::vector<Stamp> stamps_;
};

}  // namespace

int main(int argc, char** argv) {
    Console* console = nullptr;
    PosixByteSource source([&console] {
        if (console == nullptr) return;
        console->act_on_break();
        console->refresh_display();
    });
    ProcessFrame frame(CommandLine(argc, argv), source);
    frame.init_frame();

    auto display = open_terminal_display([&frame] { frame.exit_program(1); });
    MonotonicPause monotonic([&console] {
        if (console != nullptr) console->refresh_display();
    });
    StampingPause pause(monotonic);
    frame.terminate = [&pause](int code) {
        pause.save();
        ::_exit(code);
    };
    Console the_console(frame, *display, pause);
    the_console.start_console();
    console = &the_console;
    install_break_key(the_console);
    frame.report_needs_line_end = [&] {
        return the_console.grid().cursor.column != 0 && display->device().shows_on_same_terminal(STDERR_FILENO);
    };

    Viewer viewer(frame, the_console);
    viewer.run_viewer();
}
