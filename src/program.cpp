#include "program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/screen_size.h"
#include "process/input_check.h"
#include "process/escaped_name.h"
#include "process/process_frame.h"
#include "terminal/break_input.h"
#include "terminal/break_key.h"
#include "terminal/display.h"
#include "terminal/display_choice.h"
#include "terminal/monotonic_pause.h"
#include "terminal/signals.h"
#include "viewer/console_output.h"
#include "viewer/viewer_driver.h"

namespace varnook {
namespace {

// Writes a whole message now: the process may end without flushing.
void say(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// The value of one of the program's own variables; empty counts as unset.
const char* own_variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The line that refuses a variable's value.
std::string refusal(const char* name, const char* value, const char* wanted) {
    return std::string("varnook: ") + name + "=" + escaped_name(value) + ": " + wanted + "\n";
}

// The report of a first argument that cannot be shown; a missing name that
// starts with - was most likely meant as an option, so the report ends with
// a hint at --help.
std::string unusable_first_argument_report(const std::string& name, int error) {
    std::string report = input_failure_report(name, error);
    if (error == ENOENT && !name.empty() && name[0] == '-') {
        report.insert(report.size() - 1, " (varnook takes no options; try 'varnook --help')");
    }
    return report;
}

// What is settled before the terminal is touched: a mistake in the first
// argument or in one of the display's variables is reported on standard
// error (exit 1), `--help` and `--version` answered on standard output (exit
// 0); nullopt when the run goes on. `settings` takes what the variables say.
std::optional<int> settle_before_screen(const std::string& name, DisplaySettings& settings) {
    const FirstArgumentCheck first = check_first_argument(name);
    switch (first.kind) {
        case FirstArgument::usage: say(stdout, usage_text()); return 0;
        case FirstArgument::version: say(stdout, version_text()); return 0;
        case FirstArgument::unusable: say(stderr, unusable_first_argument_report(name, first.error)); return 1;
        case FirstArgument::show: break;
    }
    if (const char* value = own_variable(screen_size_variable)) {
        settings.fixed = parse_screen_size(value);
        if (!settings.fixed) {
            say(stderr, refusal(screen_size_variable, value, "not COLUMNSxROWS with each from 1 to 256"));
            return 1;
        }
    }
    if (const char* value = own_variable(charset_variable)) {
        settings.glyphs = parse_charset(value);
        if (!settings.glyphs) {
            say(stderr, refusal(charset_variable, value, "not utf8, cp437 or ascii"));
            return 1;
        }
    }
    if (const char* value = own_variable(display_variable)) {
        const std::optional<DisplayChoice> choice = parse_display_choice(value);
        if (!choice) {
            say(stderr, refusal(display_variable, value, "not stdout or tty"));
            return 1;
        }
        settings.choice = *choice;
    }
    settings.shell_size = size_from_columns_and_lines(std::getenv("COLUMNS"), std::getenv("LINES"));
    return std::nullopt;
}

// True when `fd` is a socket, or under VARNOOK_DISPLAY=stdout also a pipe.
bool caller_connection(int fd, DisplayChoice choice) {
    struct stat found{};
    if (fstat(fd, &found) != 0) return false;
    return S_ISSOCK(found.st_mode) || (choice == DisplayChoice::standard_output && S_ISFIFO(found.st_mode));
}

// True when standard input is the file named `name` (or is read for the
// input itself, with no name).
bool standard_input_is_shown(const std::string& name) {
    if (name.empty()) return true;
    struct stat input{}, named{};
    return fstat(STDIN_FILENO, &input) == 0 && ::stat(name.c_str(), &named) == 0 && input.st_dev == named.st_dev &&
           input.st_ino == named.st_ino;
}

// A caller's break key on standard input: read after every pause, which
// comes before every byte shown.
class BreakInputPause final : public Pause {
public:
    BreakInputPause(Pause& inner, BreakInput& input, Console*& console)
        : inner_(inner), input_(input), console_(console) {}
    void pause_ms(unsigned milliseconds) override {
        inner_.pause_ms(milliseconds);
        if (input_.read_waiting() && console_ != nullptr) console_->on_break_key();
    }

private:
    Pause& inner_;
    BreakInput& input_;
    Console*& console_;
};

}  // namespace

void run_program(int argc, char** argv, const ProgramOptions& options) {
    Console* console = nullptr;
    // Where the run wakes from a wait that a signal cut short (or, for the
    // pause, begins one): the marked signals are acted on, then a break ends
    // the run at once and a lost display is drawn again, and the wait goes on.
    auto woken = [&console] {
        act_on_signals();
        if (console == nullptr) return;
        console->act_on_break();
        console->refresh_display();
    };
    PosixByteSource source(woken);
    ProcessFrame frame(CommandLine(argc, argv), source);
    frame.init_frame();
    frame.exit_begins = block_handled_signals;
    frame.streams_closed = restore_signal_dispositions;
    if (options.before_end) {
        frame.terminate = [&options](int status) {
            options.before_end(status);
            ::_exit(status);
        };
    }
    // Before the terminal's modes are first taken.
    install_signal_handlers();

    DisplaySettings settings;
    if (const auto status = settle_before_screen(frame.command_argument(1), settings)) frame.exit_program(*status);

    // A display that fails ends the run with 1; the input is still opened,
    // so that a failure of its own is reported too.
    auto display = open_terminal_display(
        [&frame] {
            if (frame.input.mode == StreamMode::closed && frame.io_error == 0) {
                frame.input.open_input(frame.command_argument(1));
            }
            frame.exit_program(1);
        },
        settings);
    set_terminal_handover({[&display] { display->hand_back(); }, [&display] { display->take_again(); }});
    // A write that a signal cut short: an ending signal or a stop is acted on
    // there; a break is acted on after the write, which no longer waits long.
    display->set_woken([&console, &display] {
        act_on_signals();
        if (console != nullptr && console->state.break_pressed != 0) display->hurry();
    });
    MonotonicPause own_pause(woken);
    Pause& given_pause = options.pause ? options.pause(own_pause) : own_pause;
    // On a caller's connection the break key is a byte typed there, not a signal.
    BreakInput break_input(STDIN_FILENO);
    BreakInputPause break_input_pause(given_pause, break_input, console);
    const bool breaks_from_input = display->device().fd() == STDOUT_FILENO &&
                                   caller_connection(STDIN_FILENO, settings.choice) &&
                                   !standard_input_is_shown(frame.command_argument(1));
    Pause& pause = breaks_from_input ? static_cast<Pause&>(break_input_pause) : given_pause;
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
