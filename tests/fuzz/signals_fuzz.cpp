// The break and the signals against the ways out: the whole viewer over fuzz
// bytes, with the process's real signal handling (handlers, marks, the main
// flow's stop and end), and signals raised at any pause or any show of the
// display. Each input runs in a child process of its own, which the signals
// may stop or end; the child's display keeps the terminal's modes (found or
// the run's) and what was written in memory shared with this process.
// Checked against a model of the ways out worked out from a run of the same
// input without signals:
// - an ending signal ends the process as that signal, at the point where it
//   came, with the modes as found;
// - a stop stops it with the modes as found, and it goes on after the
//   continue with the run's modes; a continue before the stop calls it off;
// - a break ends it with 255 and one break line after what the run wrote up
//   to that point;
// - otherwise the run ends with 0 and writes what the run without signals
//   wrote; the modes are as found at every end.
//
// Input: columns - 1, rows - 1, the number of signals (0-3), for each two
// bytes of point and one of signal, then the file.
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/display.h"
#include "fuzz_input.h"
#include "process/process_frame.h"
#include "support/test_rig.h"
#include "terminal/break_key.h"
#include "terminal/signals.h"
#include "viewer/console_output.h"
#include "viewer/viewer_driver.h"

namespace varnook::fuzz {
namespace {

using testing::FakeSource;

constexpr int signal_choices[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGALRM,
                                  SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE, SIGXCPU};

bool ends_the_process(int number) {
    for (const int ending : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU}) {
        if (number == ending) return true;
    }
    return false;
}

constexpr std::size_t most_written = 1 << 16;

// What the child leaves for this process to read.
struct Shared {
    int run_modes;            // 1: the run's modes are set, 0: the modes found
    int stops_with_run_modes; // stops taken while the run's modes were set
    std::size_t written;
    std::uint8_t bytes[most_written];
};

Shared* shared() {
    static Shared* memory = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return memory;
}

struct Event {
    long point;
    int signal_number;
};

enum class PointKind : std::uint8_t { pause, show };

// A run's points (each pause and each show) and what it had written after each.
struct Trace {
    std::vector<PointKind> kinds;
    std::vector<std::size_t> written_after;
};

// The points of a run: raises the signals that come at each, and then acts
// where the program acts (when `acting`), or records the run (when not).
class Points {
public:
    Points(const std::vector<Event>& events, bool acting, Trace* trace)
        : events_(events), acting_(acting), trace_(trace) {}

    void at(PointKind kind, Console* console) {
        const long point = count_++;
        if (trace_ != nullptr) trace_->kinds.push_back(kind);
        if (!acting_) return;
        for (const Event& event : events_) {
            if (event.point == point) raise(event.signal_number);
        }
        act_on_signals();
        if (kind == PointKind::pause && console != nullptr) console->act_on_break();
    }
    void written(std::size_t total) {
        if (trace_ != nullptr) trace_->written_after.push_back(total);
    }

private:
    const std::vector<Event>& events_;
    bool acting_;
    Trace* trace_;
    long count_ = 0;
};

// The display: what is written goes to the shared memory (or a string), the
// modes are a flag there.
class RecordingDisplay final : public Display {
public:
    RecordingDisplay(int columns, int rows, Points& points, bool in_child)
        : columns_(columns), rows_(rows), points_(points), in_child_(in_child) {}

    int columns() const override { return columns_; }
    int rows() const override { return rows_; }
    void show(const ScreenGrid&, std::span<const std::uint8_t> written) override {
        for (const std::uint8_t byte : written) {
            if (in_child_) {
                Shared& memory = *shared();
                if (memory.written < most_written) memory.bytes[memory.written++] = byte;
            } else {
                bytes.push_back(static_cast<char>(byte));
            }
        }
        points_.at(PointKind::show, nullptr);
        points_.written(bytes.size());
    }
    void release() override {
        if (in_child_) shared()->run_modes = 0;
    }

    std::string bytes;

private:
    int columns_, rows_;
    Points& points_;
    bool in_child_;
};

class PointPause final : public Pause {
public:
    explicit PointPause(Points& points) : points_(points) {}
    void pause_ms(unsigned) override {
        points_.at(PointKind::pause, console);
        points_.written(display != nullptr ? display->bytes.size() : 0);
    }
    Console* console = nullptr;
    RecordingDisplay* display = nullptr;

private:
    Points& points_;
};

// One run of the viewer. In the child the signals are the program's own and
// the run ends the process; else it records its trace and returns.
int run_viewer_once(int columns, int rows, const std::string& content, const std::vector<Event>& events,
                    bool in_child, Trace* trace, std::string* written) {
    FakeSource source;
    source.files["input.txt"] = content;
    const char* const argv[] = {"varnook", "input.txt"};
    ProcessFrame frame(CommandLine(2, argv), source);
    Points points(events, in_child, trace);
    RecordingDisplay display(columns, rows, points, in_child);
    PointPause pause(points);
    Console console(display, pause, [&frame](std::uint16_t code) { frame.exit_program(code); });
    Viewer viewer(frame, console);
    pause.console = &console;
    pause.display = &display;
    frame.init_frame();
    int code = -1;
    if (in_child) {
        frame.exit_begins = block_handled_signals;
        frame.streams_closed = restore_signal_dispositions;
        frame.terminate = [](int status) { _exit(status); };
        install_signal_handlers();
        set_terminal_handover({[] { shared()->run_modes = 0; },
                               [] { shared()->run_modes = 1; }});
        shared()->run_modes = 1;
    } else {
        frame.terminate = [](int status) { throw testing::ProcessEnded{status}; };
    }
    console.start_console();
    bind_standard_output(frame.standard_output, console);
    if (in_child) install_break_key(console);
    try {
        viewer.run_viewer();
    } catch (const testing::ProcessEnded& ended) {
        code = ended.code;
    }
    if (written != nullptr) *written = display.bytes;
    return code;
}

// How the model says the run ends.
struct Expected {
    int killed_by = 0;  // the ending signal, or 0
    int code = 0;       // the exit code when not killed
    int stops = 0;
    std::size_t written = 0;  // how much of the signal-free run's output comes first
    bool break_line = false;
};

// The marks that the signals at one point leave, in the order they came.
struct Marks {
    bool break_key = false;
    bool stop = false;
    int ending = 0;
};

Marks marks_at(const std::vector<Event>& events, long point) {
    Marks marks;
    for (const Event& event : events) {
        if (event.point != point) continue;
        const int number = event.signal_number;
        if (number == SIGINT) marks.break_key = true;
        if (number == SIGTSTP) marks.stop = true;
        if (number == SIGCONT) marks.stop = false;  // a continue calls a stop not yet taken off
        if (ends_the_process(number) && marks.ending == 0) marks.ending = number;
    }
    return marks;
}

// Every signal is acted on at the point it comes: an ending signal first,
// then a stop, then a break. A break's line is one more show, a point of its
// own, where only an ending signal or a stop still acts.
Expected model_of_ways_out(const Trace& trace, const std::vector<Event>& events, std::size_t total_written) {
    Expected expected;
    expected.written = total_written;
    for (std::size_t point = 0; point < trace.kinds.size(); ++point) {
        const Marks marks = marks_at(events, static_cast<long>(point));
        if (marks.ending != 0) {
            expected.killed_by = marks.ending;
            expected.written = trace.written_after[point];
            return expected;
        }
        if (marks.stop) ++expected.stops;
        if (!marks.break_key) continue;
        expected.code = 255;
        expected.break_line = true;
        expected.written = trace.written_after[point];
        const Marks at_break_line = marks_at(events, static_cast<long>(point) + 1);
        if (at_break_line.ending != 0) expected.killed_by = at_break_line.ending;
        else if (at_break_line.stop) ++expected.stops;
        return expected;
    }
    return expected;
}

}  // namespace

void check_input(FuzzInput& in) {

    const int columns = 1 + in.byte() % 40;
    const int rows = 1 + in.byte() % 25;
    const int event_count = in.below(4);
    std::vector<Event> events;
    for (int i = 0; i < event_count; ++i) {
        const long point = in.byte() * 256L + in.byte();
        events.push_back({point, signal_choices[in.below(static_cast<int>(std::size(signal_choices)))]});
    }
    const auto rest = in.take(512);
    const std::string content(rest.begin(), rest.end());

    Trace trace;
    std::string plain;
    const int plain_code = run_viewer_once(columns, rows, content, {}, false, &trace, &plain);
    FUZZ_CHECK(plain_code == 0 || plain_code == 1, "the run without signals ended with " + std::to_string(plain_code));
    if (trace.kinds.empty()) return;
    for (Event& event : events) event.point %= static_cast<long>(trace.kinds.size());
    const Expected expected = model_of_ways_out(trace, events, plain.size());

    Shared& memory = *shared();
    memory.run_modes = 0;
    memory.stops_with_run_modes = 0;
    memory.written = 0;
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);  // a group of its own with a parent in the session: a stop stops it
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        run_viewer_once(columns, rows, content, events, true, nullptr, nullptr);
        _exit(126);  // the run returned
    }
    int status = 0, stops = 0;
    for (;;) {
        if (waitpid(child, &status, WUNTRACED) < 0) {
            if (errno == EINTR) continue;  // the fuzzer's own timer
            fail(std::string("waitpid: ") + std::strerror(errno));
        }
        if (!WIFSTOPPED(status)) break;
        ++stops;
        if (memory.run_modes != 0) ++memory.stops_with_run_modes;
        kill(child, SIGCONT);
    }

    const std::string got(reinterpret_cast<const char*>(memory.bytes), memory.written);
    const std::string case_text = " (" + std::to_string(events.size()) + " signals, " +
                                  std::to_string(trace.kinds.size()) + " points)";
    if (expected.killed_by != 0) {
        FUZZ_CHECK(WIFSIGNALED(status) && WTERMSIG(status) == expected.killed_by,
                   "not ended by signal " + std::to_string(expected.killed_by) + ": status " +
                       std::to_string(status) + case_text);
    } else {
        const int wanted = expected.code == 0 ? plain_code : expected.code;
        FUZZ_CHECK(WIFEXITED(status) && WEXITSTATUS(status) == wanted,
                   "status " + std::to_string(status) + ", expected exit " + std::to_string(wanted) + case_text);
    }
    FUZZ_CHECK(memory.run_modes == 0, "the run's modes were left behind" + case_text);
    FUZZ_CHECK(memory.stops_with_run_modes == 0, "a stop with the run's modes set" + case_text);
    FUZZ_CHECK(stops == expected.stops, std::to_string(stops) + " stops, expected " + std::to_string(expected.stops) +
                                            case_text);
    const std::string wanted_bytes = plain.substr(0, expected.written) + (expected.break_line ? "^C\r\n" : "");
    FUZZ_CHECK(got == wanted_bytes, "wrote " + std::to_string(got.size()) + " bytes, expected " +
                                        std::to_string(wanted_bytes.size()) + case_text);
}

}  // namespace varnook::fuzz
