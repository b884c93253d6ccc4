// The whole program on this platform: the process frame, the terminal as the
// console's display, and the viewer, started in that order.
#pragma once

#include <functional>

namespace varnook {

class Pause;

struct ProgramOptions {
    // Puts a pause of the caller's own around the program's (a benchmark
    // stamps each one); empty: the program's own pause.
    std::function<Pause&(Pause& own)> pause;
    // Runs just before the process ends, with its exit status.
    std::function<void(int)> before_end;
};

// Runs the viewer on the command line's first argument; ends the process.
[[noreturn]] void run_program(int argc, char** argv, const ProgramOptions& options = {});

}  // namespace varnook
