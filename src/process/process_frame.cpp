#include "process/process_frame.h"

#include <cerrno>
#include <cstdlib>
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
    standard_input_open = true;
    standard_output.is_open = true;
}

void ProcessFrame::exit_program(std::uint16_t code) {
    if (exit_begins) exit_begins();
    exit_code = code;
    standard_input_open = false;
    standard_output.close();
    if (streams_closed) streams_closed();
    int status = exit_code & 0xFF;
    if (io_error != 0 && (status == 0 || status == 1)) {
        report_input_failure();
        status = 1;
    }
    terminate(status);
    std::abort();  // a terminate that returns is a fault of its own
}

void ProcessFrame::report_input_failure() {
    if (report_needs_line_end && report_needs_line_end()) write_all(STDERR_FILENO, "\n");
    write_all(STDERR_FILENO, input_failure_report(input.name.empty() ? "standard input" : input.name, io_error));
}

namespace {

// The invisible format characters: Unicode's category Cf (15.1), and the
// line and paragraph separators, first and last of each range.
constexpr char32_t format_characters[][2] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool is_format_character(char32_t code) {
    for (const auto& range : format_characters) {
        if (code >= range[0] && code <= range[1]) return true;
    }
    return false;
}

}  // namespace

std::size_t utf8_length(const unsigned char* text, std::size_t left, char32_t& code) {
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        code = lead;
        return left > 0 ? 1 : 0;
    }
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF5 || length == 0 || length > left) return 0;
    code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (text[i] & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string escaped_name(std::string_view name) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto* text = reinterpret_cast<const unsigned char*>(name.data());
    std::string shown;
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char byte = text[i];
        char32_t code = 0;
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += static_cast<char>(byte);
            ++i;
        } else if (std::size_t length = byte >= 0x80 ? utf8_length(text + i, name.size() - i, code) : 0;
                   length > 0 && code >= 0xA0) {  // C1 controls are escaped
            if (is_format_character(code)) {
                shown += "\\u{";
                const int digits = code > 0xFFFF ? 5 : 4;
                for (int digit = digits - 1; digit >= 0; --digit) shown += hex[(code >> (4 * digit)) & 0x0F];
                shown += '}';
            } else {
                shown.append(name.substr(i, length));
            }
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
