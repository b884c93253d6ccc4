// Throughput of the core without pacing, in MB of input per second: the
// viewer, its interpreter and the console over the in-memory display (as the
// converter runs them, and over a display that follows each write), and the
// same with the terminal renderer over a terminal that swallows its bytes.
// Each figure is set beside a reference measured in the same run: a loop that
// does the least a console can do per byte, reading it and storing it with
// the current attribute into a cell array.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_core.h"
#include "console/cell.h"
#include "console/memory_display.h"
#include "console/screen_grid.h"
#include "terminal/description.h"

namespace varnook::bench {
namespace {

constexpr std::size_t pattern_size = 64 * 1024;
constexpr std::size_t small_input = 64 * 1024;
constexpr std::size_t usual_input = 1024 * 1024;
constexpr std::size_t large_input = 16 * 1024 * 1024;

enum Kind { plain, art, scroll };
constexpr const char* kind_names[] = {"plain", "art", "scroll"};

const std::string& pattern(Kind kind) {
    static const std::string patterns[] = {plain_text(pattern_size), colour_art(pattern_size),
                                           scrolling_lines(pattern_size)};
    return patterns[kind];
}

// Arguments of every benchmark: kind, input bytes, screen rows (80 columns).
void report_bytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(1));
}

// The least work per byte: read it, store it with the current attribute.
void Reference(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const auto bytes = static_cast<std::size_t>(state.range(1));
    const int cell_count = 80 * static_cast<int>(state.range(2));
    std::vector<ScreenCell> cells(static_cast<std::size_t>(cell_count));
    const CellAttribute attribute{0x07};
    for (auto _ : state) {
        RepeatingSource source(pattern(kind), bytes);
        std::array<std::uint8_t, 128> block{};
        int error = 0;
        int position = 0;
        for (long count; (count = source.read(0, block.data(), block.size(), error)) > 0;) {
            for (long i = 0; i < count; ++i) {
                cells[static_cast<std::size_t>(position)] = ScreenCell{block[static_cast<std::size_t>(i)], attribute};
                if (++position == cell_count) position = 0;
            }
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(cells.data());
    }
    report_bytes(state);
}

// The least a byte costs under the core's contract, whatever the core does
// inside it: the copy loop's pause (a virtual call) and the display's look
// after it (refresh, a virtual call), the output stream's routine (a
// std::function, here storing the cell as the reference does) and the
// display's show (a virtual call), one of each per byte.
void ContractFloor(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const auto bytes = static_cast<std::size_t>(state.range(1));
    const int cell_count = 80 * static_cast<int>(state.range(2));
    std::vector<ScreenCell> cells(static_cast<std::size_t>(cell_count));
    Pause& pause = opaque_pause();
    Display& display = opaque_display();
    const std::function<void(std::uint8_t)> routine = opaque_cell_store(cells.data(), cell_count, CellAttribute{0x07});
    ScreenGrid grid(80, static_cast<int>(state.range(2)), CellAttribute{0x07});
    for (auto _ : state) {
        RepeatingSource source(pattern(kind), bytes);
        std::array<std::uint8_t, 128> block{};
        int error = 0;
        for (long count; (count = source.read(0, block.data(), block.size(), error)) > 0;) {
            for (long i = 0; i < count; ++i) {
                pause.pause_ms(2);
                display.refresh(grid);
                routine(block[static_cast<std::size_t>(i)]);
                display.show(grid, std::span<const std::uint8_t>(&block[static_cast<std::size_t>(i)], 1));
            }
        }
        benchmark::DoNotOptimize(cells.data());
    }
    report_bytes(state);
}

// Interpreter + console + in-memory display; `each_write`: the display
// follows each write, else it reads only the screen and the writes between
// codes join.
void run_in_memory(benchmark::State& state, bool each_write) {
    const auto kind = static_cast<Kind>(state.range(0));
    const auto bytes = static_cast<std::size_t>(state.range(1));
    for (auto _ : state) {
        RepeatingSource source(pattern(kind), bytes);
        MemoryDisplay display(80, static_cast<int>(state.range(2)));
        display.keep_written = false;
        display.each_write = each_write;
        benchmark::DoNotOptimize(run_core(source, display));
    }
    report_bytes(state);
}

// As the converter runs them: the writes between codes join.
void CoreMemory(benchmark::State& state) { run_in_memory(state, false); }

// Every byte the copy loop shows is a write, shown, as on a terminal.
void CoreEachWrite(benchmark::State& state) { run_in_memory(state, true); }

// The same, with the renderer for xterm-256color over a terminal that swallows its bytes.
void CoreRendered(benchmark::State& state) {
    static const TerminalDescription description = describe_terminal("xterm-256color", false);
    const auto kind = static_cast<Kind>(state.range(0));
    const auto bytes = static_cast<std::size_t>(state.range(1));
    std::size_t sent = 0;
    for (auto _ : state) {
        RepeatingSource source(pattern(kind), bytes);
        NullTerminalDisplay display(description, 80, static_cast<int>(state.range(2)));
        benchmark::DoNotOptimize(run_core(source, display));
        sent = display.bytes_sent;
    }
    report_bytes(state);
    state.counters["sent/input"] = static_cast<double>(sent) / static_cast<double>(bytes);
}

// Every benchmark with the same arguments, so each figure has its reference.
void arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"kind", "bytes", "rows"});
    for (const Kind kind : {plain, art, scroll}) b->Args({kind, usual_input, 25});
    b->Args({plain, small_input, 25});
    b->Args({plain, large_input, 25});
    b->Args({scroll, usual_input, 256});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(Reference)->Apply(arguments);
BENCHMARK(ContractFloor)->ArgNames({"kind", "bytes", "rows"})->Args({plain, usual_input, 25})->Unit(benchmark::kMillisecond);
BENCHMARK(CoreMemory)->Apply(arguments);
BENCHMARK(CoreEachWrite)->Apply(arguments);
BENCHMARK(CoreRendered)->Apply(arguments);

// Keeps the median of every benchmark's repetitions (or its one run), in
// bytes per second, by name.
class CollectingReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const auto found = run.counters.find("bytes_per_second");
            if (found == run.counters.end()) continue;
            std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration && medians_.count(name) != 0) continue;
            if (run.run_type == Run::RT_Aggregate || medians_.count(name) == 0) medians_[name] = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The median rate of a benchmark, or 0 when it did not run.
    double rate(const std::string& benchmark, Kind kind, std::size_t bytes, int rows) const {
        const std::string name = benchmark + "/kind:" + std::to_string(kind) + "/bytes:" + std::to_string(bytes) +
                                 "/rows:" + std::to_string(rows);
        const auto found = medians_.find(name);
        return found == medians_.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> medians_;
};

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// The figures with their targets; true when every target is met.
bool print_summary(const CollectingReporter& r) {
    bool all = true;
    std::printf("\nthroughput of the core without pacing (MB = 10^6 bytes of input), median of the repetitions\n");
    std::printf("%-26s %12s %12s %12s %12s %8s %8s  %s\n", "input (80 columns)", "reference", "core+memory",
                "each write", "+renderer", "ratio", "each", "target: core+memory >= 200 MB/s and >= 0.3 of the reference");
    struct Row {
        Kind kind;
        std::size_t bytes;
        int rows;
    };
    for (const Row row : {Row{plain, usual_input, 25}, Row{art, usual_input, 25}, Row{scroll, usual_input, 25},
                          Row{scroll, usual_input, 256}, Row{plain, small_input, 25}, Row{plain, large_input, 25}}) {
        const double reference = r.rate("Reference", row.kind, row.bytes, row.rows) / 1e6;
        const double memory = r.rate("CoreMemory", row.kind, row.bytes, row.rows) / 1e6;
        const double each = r.rate("CoreEachWrite", row.kind, row.bytes, row.rows) / 1e6;
        const double rendered = r.rate("CoreRendered", row.kind, row.bytes, row.rows) / 1e6;
        const double ratio = reference > 0 ? memory / reference : 0;
        const double each_ratio = reference > 0 ? each / reference : 0;
        char label[64];
        std::snprintf(label, sizeof label, "%s %zu KiB, %d rows", kind_names[row.kind], row.bytes / 1024, row.rows);
        all = all && memory >= 200 && ratio >= 0.3;
        std::printf("%-26s %7.0f MB/s %7.0f MB/s %7.0f MB/s %7.0f MB/s %8.2f %8.2f  %s\n", label, reference, memory, each,
                    rendered, ratio, each_ratio, verdict(memory >= 200 && ratio >= 0.3));
    }
    const double floor = r.rate("ContractFloor", plain, usual_input, 25) / 1e6;
    const double floor_reference = r.rate("Reference", plain, usual_input, 25) / 1e6;
    std::printf("%-26s %7.0f MB/s %7.0f MB/s %38s %8.2f  %s\n", "contract floor, plain", floor_reference, floor, "",
                floor_reference > 0 ? floor / floor_reference : 0.0,
                "(a pause, a refresh, a stream routine and a show per byte: no core that shows each write beats it)");
    const auto per_byte_ratio = [&](const char* benchmark, Kind a, std::size_t a_bytes, int a_rows, Kind b,
                                    std::size_t b_bytes, int b_rows) {
        const double first = r.rate(benchmark, a, a_bytes, a_rows);
        const double second = r.rate(benchmark, b, b_bytes, b_rows);
        return first > 0 && second > 0 ? first / second : 0.0;  // cost per byte of b over that of a
    };
    std::printf("\ncost per byte, one input over another (target: within 0.9-1.1, i.e. flat)\n");
    for (const char* benchmark : {"CoreMemory", "CoreEachWrite", "CoreRendered"}) {
        const double linear = per_byte_ratio(benchmark, plain, small_input, 25, plain, large_input, 25);
        const double height = per_byte_ratio(benchmark, scroll, usual_input, 25, scroll, usual_input, 256);
        all = all && linear >= 0.9 && linear <= 1.1 && height >= 0.9 && height <= 1.1;
        std::printf("%-13s plain 16 MiB / 64 KiB: %5.2f  %s    scrolling, 256 rows / 25 rows: %5.2f  %s\n", benchmark,
                    linear, verdict(linear >= 0.9 && linear <= 1.1), height, verdict(height >= 0.9 && height <= 1.1));
    }
    return all;
}

}  // namespace
}  // namespace varnook::bench

int main(int argc, char** argv) {
    // Repetitions interleaved at random, so that a reference and the figure
    // set beside it see the same noise; flags given on the command line win.
    std::vector<char*> args{argv[0]};
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string min_time = "--benchmark_min_time=0.2";
    for (std::string* flag : {&repetitions, &interleave, &aggregates, &min_time}) args.push_back(flag->data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    varnook::bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool met = varnook::bench::print_summary(reporter);
    benchmark::Shutdown();
    return met ? 0 : 1;
}
