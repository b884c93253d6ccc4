// The process frame: what runs first and last. It owns the run's input error
// code, the input stream and the standard output stream, and it is the one
// way out of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "process/command_line.h"
#include "process/input_stream.h"
#include "process/text_stream.h"

namespace varnook {

class ProcessFrame {
public:
    ProcessFrame(CommandLine command_line, ByteSource& source);

    // Opens the standard streams with the run's state zero. Nothing else has
    // run before it. It touches no process-wide state (signals are the
    // program's start-up's), so frames may run on several threads at once.
    void init_frame();

    std::string command_argument(unsigned n) const { return command_line_.command_argument(n); }

    // Ends the process: runs `exit_begins`, closes standard input, then
    // standard output (whose driver makes its last write and break test,
    // and may enter the exit again with 255), runs `streams_closed`, reports
    // a failed input on standard error, and terminates with the low 8 bits
    // of the code. An exit with 0 or 1 (a display that failed) ends with 1
    // after such a report.
    [[noreturn]] void exit_program(std::uint16_t code);
    // Every step of exit_program but the last: the status it would end the
    // process with. A model run whose input ends returns it, without
    // unwinding its caller's frames.
    int close_process(std::uint16_t code);

    std::uint16_t io_error = 0;
    InputStream input;
    TextStream standard_output;
    bool standard_input_open = false;
    std::uint16_t exit_code = 0;

    // Ends the process with a code; tests put their own in its place.
    std::function<void(int)> terminate;
    // True when a report on standard error must start on a new line (standard
    // error is the display and the cursor is not in the left column).
    std::function<bool()> report_needs_line_end;
    // The process-wide steps of the way out, which the program's start-up
    // sets (a model run leaves them empty): the first of every entry of the
    // exit, and the one after the streams are closed.
    std::function<void()> exit_begins;
    std::function<void()> streams_closed;

private:
    void report_input_failure();

    CommandLine command_line_;
};

// The report line for a failed input: "varnook: NAME: REASON", NAME escaped.
std::string input_failure_report(const std::string& name, int error);

}  // namespace varnook
