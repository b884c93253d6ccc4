// The pacing probe: runs the program in a pseudo-terminal that is its
// controlling terminal, on 2,000 bytes of plain text and of colour-dense art,
// stamps every chunk that arrives on the other side, and sets beside it
// `pv -qL 500` on the same bytes in the same kind of terminal, in the same
// run. It measures on an idle machine, then with one CPU hog per core (each
// in a session of its own, started and stopped here by process id), and
// checks the pause's floor from a build of the program whose pause stamps
// the end of every wait.
//
//   varnook_bench_pacing [--runs N] [--program PATH] [--stamped PATH]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_core.h"
#include "terminal/monotonic_pause.h"
#include "viewer/viewer_driver.h"

namespace varnook::bench {
namespace {

constexpr std::size_t input_bytes = 2000;
constexpr double pv_ms_per_byte = 2.0;  // pv -L 500: 500 bytes a second

struct Arrival {
    long long ns;
    int shown;  // the shown bytes it carries (at least 1)
};

struct Run {
    long long spawn_ns = 0;
    long long end_ns = 0;
    double cpu_seconds = 0;
    int status = 0;
    std::vector<Arrival> arrivals;
    std::string output;
    std::vector<std::size_t> arrival_ends;  // offset in `output` after each arrival
};

// Counts the bytes of terminal output that stand for shown input bytes: each
// character outside escape sequences (a UTF-8 sequence once) and CR, LF, BS
// and BEL. Keeps its place in a sequence from one chunk to the next.
class ShownCounter {
public:
    int count(std::string_view bytes) {
        int shown = 0;
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            switch (state_) {
                case State::escape:
                    state_ = byte == '[' ? State::control : (byte == '(' || byte == ')') ? State::charset : State::text;
                    break;
                case State::control:
                    if (byte >= 0x40 && byte <= 0x7E) state_ = State::text;
                    break;
                case State::charset: state_ = State::text; break;
                case State::text:
                    if (byte == 0x1B) state_ = State::escape;
                    else if (byte == '\r' || byte == '\n' || byte == '\b' || byte == '\a') ++shown;
                    else if (byte >= 0x20 && byte != 0x7F && (byte & 0xC0) != 0x80) ++shown;
                    break;
            }
        }
        return shown;
    }

private:
    enum class State { text, escape, control, charset };
    State state_ = State::text;
};

// Runs `argv` with `environment` in a new pseudo-terminal of 80 x 25 that is
// its controlling terminal and its standard streams, and stamps what arrives.
Run run_in_terminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    Run run;
    run.spawn_ns = monotonic_now_ns();
    int master = -1;
    const pid_t pid = start_in_terminal(argv, environment, 80, 25, master);
    ShownCounter counter;
    char buffer[65536];
    for (;;) {
        pollfd watch{master, POLLIN, 0};
        if (poll(&watch, 1, 60000) <= 0) {  // a run that hangs for a minute is ended
            kill(pid, SIGKILL);
            break;
        }
        if (watch.revents & POLLIN) {
            const ssize_t count = read(master, buffer, sizeof buffer);
            const long long now = monotonic_now_ns();
            if (count > 0) {
                const std::string_view chunk(buffer, static_cast<std::size_t>(count));
                run.arrivals.push_back({now, std::max(1, counter.count(chunk))});
                run.output.append(chunk);
                run.arrival_ends.push_back(run.output.size());
                continue;
            }
            if (count < 0 && errno == EINTR) continue;
            break;  // EIO: the terminal's other side is closed
        }
        if (watch.revents & (POLLHUP | POLLERR)) break;
    }
    run.end_ns = monotonic_now_ns();
    rusage usage{};
    wait4(pid, &run.status, 0, &usage);
    run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    close(master);
    return run;
}

// The index of the first arrival after the title line, or 0 when no title came.
std::size_t after_title(const Run& run) {
    const std::string_view tail = title_line.substr(title_line.size() - 7);
    const std::size_t found = run.output.find(tail);
    if (found == std::string::npos) return 0;
    for (std::size_t i = 0; i < run.arrival_ends.size(); ++i)
        if (run.arrival_ends[i] >= found + tail.size()) return i + 1;
    return run.arrivals.size();
}

// The times of the shown bytes from arrival `first` on: bytes that come in one chunk share its time.
std::vector<long long> shown_times(const Run& run, std::size_t first) {
    std::vector<long long> times;
    for (std::size_t i = first; i < run.arrivals.size(); ++i)
        times.insert(times.end(), static_cast<std::size_t>(run.arrivals[i].shown), run.arrivals[i].ns);
    return times;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// The figures of one program on one input over several runs.
struct Figures {
    std::vector<double> total_ratios;  // total time / nominal time, one a run
    std::vector<double> cpu_ratios;    // CPU seconds / wall seconds, one a run
    std::vector<double> gaps_ms;       // between successive shown bytes, all runs
    int exits_not_zero = 0;

    void add(const Run& run, double nominal_ms, std::size_t first_arrival) {
        const double wall_ms = static_cast<double>(run.end_ns - run.spawn_ns) / 1e6;
        total_ratios.push_back(wall_ms / nominal_ms);
        cpu_ratios.push_back(run.cpu_seconds * 1000.0 / wall_ms);
        const std::vector<long long> times = shown_times(run, first_arrival);
        for (std::size_t i = 1; i < times.size(); ++i) gaps_ms.push_back(static_cast<double>(times[i] - times[i - 1]) / 1e6);
        if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) ++exits_not_zero;
    }
    int gaps_under(double ms) const {
        return static_cast<int>(std::count_if(gaps_ms.begin(), gaps_ms.end(), [ms](double g) { return g < ms; }));
    }
};

// The stamps the stamped build wrote: (pause length in ms, end in ns).
std::vector<std::pair<unsigned, long long>> read_stamps(const std::string& path) {
    std::vector<std::pair<unsigned, long long>> stamps;
    std::ifstream file(path);
    unsigned ms = 0;
    long long ns = 0;
    while (file >> ms >> ns) stamps.emplace_back(ms, ns);
    return stamps;
}

// The stamped build's figures: the time between the ends of successive pauses
// of the copy loop, and how late each shown byte reached the probe after the
// pause before it ended (the probe's own noise).
struct StampFigures {
    std::vector<double> intervals_ms;
    std::vector<double> delivery_ms;
    int runs_without_stamps = 0;

    void add(const Run& run, const std::string& stamp_path) {
        const auto stamps = read_stamps(stamp_path);
        if (stamps.size() < 2) {
            ++runs_without_stamps;
            return;
        }
        for (std::size_t i = 1; i < stamps.size(); ++i)
            if (stamps[i].first == byte_pause_ms)
                intervals_ms.push_back(static_cast<double>(stamps[i].second - stamps[i - 1].second) / 1e6);
        // Pause 0 is the title's; the k-th shown byte follows pause k.
        const std::vector<long long> times = shown_times(run, after_title(run));
        for (std::size_t k = 0; k < times.size() && k + 1 < stamps.size(); ++k)
            delivery_ms.push_back(static_cast<double>(times[k] - stamps[k + 1].second) / 1e6);
    }
};

// One CPU hog per core, each in a session of its own; they end with the probe.
class CpuHogs {
public:
    void start(int count) {
        const pid_t parent = getpid();
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                setsid();
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) _exit(0);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
        usleep(300000);  // let them reach every core
    }
    void stop() {
        for (const pid_t pid : pids_) kill(pid, SIGKILL);
        for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
        pids_.clear();
    }
    ~CpuHogs() { stop(); }

private:
    std::vector<pid_t> pids_;
};

// The pause alone, in a process of its own session: `count` pauses of 2 ms
// back to back, as the copy loop makes them; their time over the nominal.
// What the machine lets any program with this pause reach.
double pause_alone(std::size_t count) {
    const long long start = monotonic_now_ns();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        MonotonicPause pause;
        for (std::size_t i = 0; i < count; ++i) pause.pause_ms(byte_pause_ms);
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return static_cast<double>(monotonic_now_ns() - start) / 1e6 / (byte_pause_ms * static_cast<double>(count));
}

struct Setup {
    std::string program = VARNOOK_BINARY;
    std::string stamped = VARNOOK_STAMPED_BINARY;
    int runs = 5;
    std::string folder;
    std::string plain_file, colour_file;
    std::size_t plain_paced = 0, colour_paced = 0;
};

std::vector<std::string> environment_for(const std::string& extra = {}) {
    std::vector<std::string> env{"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    if (!extra.empty()) env.push_back(extra);
    return env;
}

struct Condition {
    Figures program_plain, program_colour, pv_plain, pv_colour;
    StampFigures stamped;
    std::vector<double> pause_alone;
};

// Runs every program on every input `runs` times, interleaved.
Condition measure(const Setup& setup, bool with_pv_colour) {
    Condition c;
    const double program_plain_ms = title_pause_ms + byte_pause_ms * static_cast<double>(setup.plain_paced);
    const double program_colour_ms = title_pause_ms + byte_pause_ms * static_cast<double>(setup.colour_paced);
    const double pv_ms = pv_ms_per_byte * static_cast<double>(input_bytes);
    const std::string stamp_path = setup.folder + "/stamps";
    for (int run = 0; run < setup.runs; ++run) {
        Run r = run_in_terminal({setup.program, setup.plain_file}, environment_for());
        c.program_plain.add(r, program_plain_ms, after_title(r));
        r = run_in_terminal({"pv", "-qL", "500", setup.plain_file}, environment_for());
        c.pv_plain.add(r, pv_ms, 0);
        r = run_in_terminal({setup.program, setup.colour_file}, environment_for());
        c.program_colour.add(r, program_colour_ms, after_title(r));
        if (with_pv_colour) {
            r = run_in_terminal({"pv", "-qL", "500", setup.colour_file}, environment_for());
            c.pv_colour.add(r, pv_ms, 0);
        }
        std::filesystem::remove(stamp_path);
        r = run_in_terminal({setup.stamped, setup.plain_file}, environment_for("VARNOOK_PAUSE_STAMPS=" + stamp_path));
        c.stamped.add(r, stamp_path);
        c.pause_alone.push_back(pause_alone(setup.plain_paced));
    }
    return c;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

void print_row(const char* label, const Figures& f) {
    if (f.total_ratios.empty()) return;
    std::printf("  %-24s %8.4f %8.4f %8.4f %9.3f %8.3f %8.3f %6d/%-6zu%s\n", label, median(f.total_ratios),
                *std::max_element(f.total_ratios.begin(), f.total_ratios.end()), median(f.cpu_ratios),
                median(f.gaps_ms), percentile(f.gaps_ms, 0.99),
                f.gaps_ms.empty() ? 0.0 : *std::max_element(f.gaps_ms.begin(), f.gaps_ms.end()), f.gaps_under(2.0),
                f.gaps_ms.size(), f.exits_not_zero > 0 ? "  (a run did not exit with 0)" : "");
}

// Prints one condition's table, and its targets with their verdicts.
bool report(const char* title, const Condition& c, int runs, bool busy) {
    std::printf("\n%s (%d runs each, interleaved; gaps pooled over the runs)\n", title, runs);
    std::printf("  %-24s %8s %8s %8s %9s %8s %8s %13s\n", "", "total/", "worst", "cpu/", "gap", "gap p99", "gap max",
                "gaps < 2 ms/");
    std::printf("  %-24s %8s %8s %8s %9s %8s %8s %13s\n", "", "nominal", "run", "wall", "median ms", "ms", "ms", "all gaps");
    print_row("varnook, plain text", c.program_plain);
    print_row("pv -qL 500, plain text", c.pv_plain);
    print_row("varnook, colour-dense", c.program_colour);
    print_row("pv -qL 500, colour-dense", c.pv_colour);

    bool all = true;
    const auto check = [&all](bool met, const char* text, double value) {
        all = all && met;
        std::printf("  target %-58s %9.4f  %s\n", text, value, verdict(met));
    };
    const double plain_total = median(c.program_plain.total_ratios);
    const double colour_total = median(c.program_colour.total_ratios);
    if (!busy) {
        check(plain_total <= 1.003, "plain text: total / nominal <= 1.003 (median)", plain_total);
        check(colour_total <= 1.003, "colour-dense: total / nominal <= 1.003 (median)", colour_total);
        const double cpu = median(c.program_plain.cpu_ratios);
        check(cpu <= 0.015, "plain text: CPU / wall <= 0.015 (median)", cpu);
        const double gap = median(c.program_plain.gaps_ms);
        check(gap >= 1.99 && gap <= 2.01, "plain text: gap median within 1.99-2.01 ms", gap);
        const double p99 = percentile(c.program_plain.gaps_ms, 0.99);
        check(p99 < 2.3, "plain text: gap p99 < 2.3 ms", p99);
    } else {
        check(plain_total <= 1.01, "plain text: total / nominal <= 1.01 (median)", plain_total);
        check(colour_total <= 1.01, "colour-dense: total / nominal <= 1.01 (median)", colour_total);
    }
    const StampFigures& s = c.stamped;
    if (!s.intervals_ms.empty()) {
        std::printf("  %-24s %8.4f %8s %8s %9.3f %8.3f %8.3f\n", "pause / stamped pauses", median(c.pause_alone), "",
                    "", median(s.intervals_ms), percentile(s.intervals_ms, 0.99),
                    *std::max_element(s.intervals_ms.begin(), s.intervals_ms.end()));
        std::printf("         (total/nominal: the pause alone, as many 2 ms pauses as the plain text's in a process\n"
                    "          of its own; gaps: pause end to pause end in the stamped build on plain text)\n");
        const double shortest = *std::min_element(s.intervals_ms.begin(), s.intervals_ms.end());
        check(shortest >= 1.9, "pause floor (stamped build): shortest end-to-end >= 1.9 ms", shortest);
        std::printf("         (%zu pauses; %d ended sooner than 1.9 ms after the one before)\n", s.intervals_ms.size(),
                    static_cast<int>(std::count_if(s.intervals_ms.begin(), s.intervals_ms.end(),
                                                   [](double v) { return v < 1.9; })));
        std::printf("         probe noise, pause end to the byte's arrival here: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                    median(s.delivery_ms), percentile(s.delivery_ms, 0.99),
                    s.delivery_ms.empty() ? 0.0 : *std::max_element(s.delivery_ms.begin(), s.delivery_ms.end()));
        if (!c.program_plain.gaps_ms.empty()) {
            std::printf("         seen from the probe on plain text: shortest gap %.3f ms, gaps < 1.9 ms: %d\n",
                        *std::min_element(c.program_plain.gaps_ms.begin(), c.program_plain.gaps_ms.end()),
                        c.program_plain.gaps_under(1.9));
        }
    } else {
        check(false, "pause floor (stamped build): no stamps were written", 0);
    }
    return all;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

}  // namespace
}  // namespace varnook::bench

int main(int argc, char** argv) {
    using namespace varnook::bench;
    Setup setup;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs") setup.runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--program") setup.program = argv[i + 1];
        else if (option == "--stamped") setup.stamped = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--program PATH] [--stamped PATH]\n", argv[0]);
            return 2;
        }
    }
    std::string folder = (std::filesystem::temp_directory_path() / "varnook-pacing-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    setup.folder = folder;
    setup.plain_file = folder + "/plain.txt";
    setup.colour_file = folder + "/colour.txt";
    const std::string plain = plain_text(input_bytes);
    std::string colour = colour_art(input_bytes);
    colour.resize(input_bytes, '\xDB');  // made up to the full size with blocks
    write_file(setup.plain_file, plain);
    write_file(setup.colour_file, colour);
    setup.plain_paced = paced_byte_count(plain);
    setup.colour_paced = paced_byte_count(colour);

    double load[1] = {0};
    getloadavg(load, 1);
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("pacing in a pseudo-terminal of 80 x 25, TERM=xterm-256color: %s\n", setup.program.c_str());
    std::printf("inputs of %zu bytes: plain text (%zu paced reads, nominal %.0f ms), colour-dense (%zu paced reads, "
                "nominal %.0f ms); pv nominal %.0f ms\n",
                input_bytes, setup.plain_paced, 500 + 2.0 * setup.plain_paced, setup.colour_paced,
                500 + 2.0 * setup.colour_paced, 2.0 * input_bytes);
    std::printf("%ld cores, load average %.2f at the start\n", cores, load[0]);

    const Condition idle = measure(setup, true);
    bool all = report("idle machine", idle, setup.runs, false);
    CpuHogs hogs;
    hogs.start(static_cast<int>(cores));
    const Condition busy = measure(setup, false);
    hogs.stop();
    char title[64];
    std::snprintf(title, sizeof title, "every core busy (%ld CPU hogs)", cores);
    all = report(title, busy, setup.runs, true) && all;

    std::filesystem::remove_all(folder);
    return all ? 0 : 1;
}
