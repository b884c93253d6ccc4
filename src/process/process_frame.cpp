#include "process/process_frame.h"

#include <cstring>
#include <unistd.h>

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
    save_signal_dispositions();
    std::signal(SIGPIPE, SIG_IGN);
    standard_input_open = true;
    standard_output.is_open = true;
}

void ProcessFrame::exit_program(std::uint16_t code) {
    exit_code = code;
    standard_input_open = false;
    standard_output.close();
    restore_signal_dispositions();
    int status = exit_code & 0xFF;
    if (io_error != 0 && status == 0) {
        report_input_failure();
        status = 1;
    }
    terminate(status);
    std::abort();  // a terminate that returns is a fault of its own
}

void ProcessFrame::save_signal_dispositions() {
    for (std::size_t i = 0; i < std::size(handled_signals); ++i) {
        sigaction(handled_signals[i], nullptr, &saved_dispositions_[i]);
    }
    dispositions_saved_ = true;
}

void ProcessFrame::restore_signal_dispositions() {
    if (!dispositions_saved_) return;
    for (std::size_t i = 0; i < std::size(handled_signals); ++i) {
        sigaction(handled_signals[i], &saved_dispositions_[i], nullptr);
    }
}

void ProcessFrame::report_input_failure() {
    if (report_needs_line_end && report_needs_line_end()) write_all(STDERR_FILENO, "\n");
    write_all(STDERR_FILENO, input_failure_report(input.name.empty() ? "standard input" : input.name, io_error));
}

// The length of the valid UTF-8 sequence at `text` for a printable code
// point (U+00A0 and up), or 0.
std::size_t printable_utf8_length(const unsigned char* text, std::size_t left) {
    const unsigned char lead = text[0];
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF5 || length == 0 || length > left) return 0;
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (text[i] & 0x3F);
    }
    const char32_t least[] = {0, 0, 0xA0, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string escaped_name(std::string_view name) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto* text = reinterpret_cast<const unsigned char*>(name.data());
    std::string shown;
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char byte = text[i];
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += static_cast<char>(byte);
            ++i;
        } else if (std::size_t length = byte >= 0x80 ? printable_utf8_length(text + i, name.size() - i) : 0) {
            shown.append(name.substr(i, length));
            i += length;
        } else {
            shown += "\\x";
            shown += hex[byte >> 4];
            shown += hex[byte & 0x0F];
            ++i;
        }
    }
    return shown;
}

std::string input_failure_report(const std::string& name, int error) {
    std::string report = "varnook: ";
    report.append(escaped_name(name)).append(": ").append(std::strerror(error)).append("\n");
    return report;
}

}  // namespace varnook
