// varnook FILE: shows a text file with @-code colour markup on the terminal,
// at its pace.
#include <unistd.h>

#include "console/console.h"
#include "console/terminal_display.h"
#include "process/process_frame.h"
#include "viewer/viewer_driver.h"

int main(int argc, char** argv) {
    using namespace varnook;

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

    auto display = open_terminal_display([&frame] { frame.exit_program(1); });
    MonotonicPause pause([&console] {
        if (console != nullptr) console->refresh_display();
    });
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
