// The core as the benchmarks drive it: the viewer, its interpreter and the
// console over a display of the benchmark's choice, fed from bytes made in
// memory, with no pacing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "console/cell.h"
#include "console/display.h"
#include "console/pause.h"
#include "terminal/renderer.h"
#include "process/input_stream.h"

namespace varnook::bench {

// Standard input made of `pattern` repeated until `total` bytes have been
// given, without ever holding more than the pattern.
class RepeatingSource final : public ByteSource {
public:
    RepeatingSource(std::string pattern, std::size_t total) : pattern_(std::move(pattern)), left_(total) {}

    int open_read_only(const std::string&, int& error) override;
    long read(int handle, std::uint8_t* buffer, std::size_t size, int& error) override;

private:
    std::string pattern_;
    std::size_t offset_ = 0;
    std::size_t left_;
};

// The renderer over a terminal that swallows its bytes: it counts them.
class NullTerminalDisplay final : public Display {
public:
    NullTerminalDisplay(const TerminalDescription& description, int columns = 80, int rows = 25);

    int columns() const override { return columns_; }
    int rows() const override { return rows_; }
    void show(const ScreenGrid& grid, std::span<const std::uint8_t> written) override;

    std::size_t bytes_sent = 0;

private:
    TerminalRenderer renderer_;
    int columns_;
    int rows_;
    std::string out_;
};

// Objects the compiler cannot see through, for the benchmark of the least a
// byte costs under the core's contract: a pause that does not wait, a display
// whose show does nothing, and a stream routine that stores a byte with an
// attribute into a cell array of `count` cells.
Pause& opaque_pause();
Display& opaque_display();
std::function<void(std::uint8_t)> opaque_cell_store(ScreenCell* cells, int count, CellAttribute attribute);

// Runs the viewer over `display`, reading standard input from `source`, to
// the end of the input; returns the exit code.
int run_core(ByteSource& source, Display& display);

// Inputs of about `bytes` bytes, the same for the same seed:
// text in lines of 20 to 70 characters, each ended by CR LF;
std::string plain_text(std::size_t bytes, unsigned seed = 1);
// colour art: block and shade glyphs in runs of 1 to 4, each run in colours
// of its own (a code every 2 to 5 bytes), lines of 79 cells;
std::string colour_art(std::size_t bytes, unsigned seed = 2);
// short lines, so that on a full screen every line feed scrolls;
std::string scrolling_lines(std::size_t bytes);

// The number of bytes the copy loop reads from `input` (each pays a pause):
// an @ reads the rest of its code itself, unpaced, and a 26 between codes
// ends the run.
std::size_t paced_byte_count(const std::string& input);

// Starts `argv` (found on PATH) with `environment` in a new pseudo-terminal
// of `columns` x `rows` that is its controlling terminal and its standard
// streams; the child's pid, with the terminal's other side in `master`. Ends
// the benchmark when no terminal can be had.
pid_t start_in_terminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                        unsigned short columns, unsigned short rows, int& master);

// A run of this program again, in a process of its own, as `name` with
// `arguments`: its peak resident size (from wait4), the number it printed
// on standard output, how long it took, and whether it ended with 0.
struct SelfRun {
    long peak_kib = 0;
    std::size_t printed = 0;
    double seconds = 0;
    bool ok = false;
};
SelfRun run_self(const std::string& name, const std::vector<std::string>& arguments);

}  // namespace varnook::bench
