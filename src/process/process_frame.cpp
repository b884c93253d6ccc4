/*
 * Sets up the run's state and takes the process down in a fixed order. exit_program hands the
 * status from close_process to terminate; the input's error code is looked at only after the
 * streams are closed, so a report follows the last output.
 */
#include "process/process_frame.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "process/escaped_name.h"
#include "process/write_all.h"

namespace varnook {

ProcessFrame::ProcessFrame(CommandLine command_line, ByteSource& source)
    : input(io_error, source),
      standard_output(io_error),
      terminate([](int code) { ::_exit(code); }),
      command_line_(std::move(command_line)) {}

void ProcessFrame::init_frame() {
    io_error = 0;
    exit_code = 0;
    standard_input_open = true;
    standard_output.is_open = true;
}

void ProcessFrame::exit_program(std::uint16_t code) {
    terminate(close_process(code));
    std::abort();  // a terminate that returns is a fault of its own
}

int ProcessFrame::close_process(std::uint16_t code) {
    if (exit_begins) exit_begins();
    exit_code = code;
    standard_input_open = false;
    // The driver may enter the exit again from here, so exit_code is already set and standard
    // input already marked closed.
    standard_output.close();
    if (streams_closed) streams_closed();
    // Only the low byte counts: 256 gives 0, which a failed input turns into 1, while 255 stays
    // 255 and goes unreported.
    int status = exit_code & 0xFF;
    if (io_error != 0 && (status == 0 || status == 1)) {
        report_input_failure();
        status = 1;
    }
    return status;
}

void ProcessFrame::report_input_failure() {
    if (report_needs_line_end && report_needs_line_end()) write_all(STDERR_FILENO, "\n");
    write_all(STDERR_FILENO, input_failure_report(input.name.empty() ? "standard input" : input.name, io_error));
}

std::string input_failure_report(const std::string& name, int error) {
    std::string report = "varnook: ";
    report.append(escaped_name(name)).append(": ").append(std::strerror(error)).append("\n");
    return report;
}

}  // namespace varnook
