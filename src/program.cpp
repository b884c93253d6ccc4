#include "program.h"

#include <unistd.h>

#include "console/console.h"
#include "process/process_frame.h"
#include "terminal/break_key.h"
#include "terminal/display.h"
#include "terminal/monotonic_pause.h"
#include "viewer/console_output.h"
#include "viewer/viewer_driver.h"

namespace varnook {

void run_program(int argc, char** argv, const ProgramOptions& options) {
    Console* console = nullptr;
    // A wait for input cut short by a signal: a break ends the run at once,
    // a lost display is drawn again, and the wait goes on.
    PosixByteSource source([&console] {
        if (console == nullptr) return;
        console->act_on_break();
        console->refresh_display();
    });
    ProcessFrame frame(CommandLine(argc, argv), source);
    frame.init_frame();
    if (options.before_end) {
        frame.terminate = [&options](int status) {
            options.before_end(status);
            ::_exit(status);
        };
    }

    auto display = open_terminal_display([&frame] { frame.exit_program(1); });
    MonotonicPause own_pause([&console] {
        if (console != nullptr) console->refresh_display();
    });
    Pause& pause = options.pause ? options.pause(own_pause) : own_pause;
    Console the_console(*display, pause, [&frame](std::uint16_t code) { frame.exit_program(code); });
    the_console.start_console();
    bind_standard_output(frame.standard_output, the_console);
    console = &the_console;
    install_break_key(the_console);
    frame.report_needs_line_end = [&] {
        return the_console.grid().cursor.column != 0 && display->device().shows_on_same_terminal(STDERR_FILENO);
    };

    Viewer viewer(frame, the_console);
    viewer.run_viewer();
}

}  // namespace varnook
