// The process frame: what runs first and last. It owns the run's input error
// code, the input stream and the standard output stream, and it is the one
// way out of the process.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "process/command_line.h"
#include "process/input_stream.h"
#include "process/text_stream.h"

namespace varnook {

// The signals whose dispositions the run changes and the exit puts back.
inline constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE};

class ProcessFrame {
public:
    ProcessFrame(CommandLine command_line, ByteSource& source);

    // Saves the signal dispositions the run will change, ignores SIGPIPE
    // (a vanished display shows as a failed write), and opens the standard
    // streams. Nothing else has run before it.
    void init_frame();

    std::string command_argument(unsigned n) const { return command_line_.command_argument(n); }

    // Ends the process: closes standard input, then standard output (whose
    // driver makes its last write and break test, and may enter the exit
    // again with 255), puts back the saved signal dispositions, reports a
    // failed input on standard error, and terminates with the low 8 bits of
    // the code. An exit that should have been 0 ends with 1 after a report.
    [[noreturn]] void exit_program(std::uint16_t code);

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

private:
    void save_signal_dispositions();
    void restore_signal_dispositions();
    void report_input_failure();

    CommandLine command_line_;
    bool dispositions_saved_ = false;
    std::array<struct sigaction, std::size(handled_signals)> saved_dispositions_{};
};

// A file name as messages show it: bytes that are no printable character
// (control bytes, DEL, C1 code points, broken UTF-8) and the backslash are
// shown as \xHH, so that a name cannot act on the terminal it is shown on.
std::string escaped_name(std::string_view name);

// The report line for a failed input: "varnook: NAME: REASON", NAME escaped.
std::string input_failure_report(const std::string& name, int error);

}  // namespace varnook
