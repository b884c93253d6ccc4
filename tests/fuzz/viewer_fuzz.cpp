// The whole viewer over fuzz bytes: the @-code interpreter and the console on
// an in-memory display of any size from 1 x 1 to 256 x 256, the input in
// pieces of any size, and Ctrl-C at any pause. Checked at every show: the
// cursor stays on the screen and the cells hold only attributes that
// were current. Checked at the end: the exit code and every cell and the
// cursor against a small model of the viewer's rules written from the README.
//
// A break pressed in a pause ends the run at the end of that pause.
//
// Input: columns - 1, rows - 1, options, two bytes of break position, then
// the file. Options: bits 0-2 the read piece size, bit 3 standard input in
// place of a named file, bit 4 a Ctrl-C at the pause the next two bytes
// number (0 is the title pause, n the pause before the n-th byte), bit 5 a
// display that reports no size (the screen is 80 x 25), bit 6 one that
// reports 256 more columns and rows (the screen takes 256 of each).
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/display.h"
#include "fuzz_input.h"
#include "process/process_frame.h"
#include "support/test_rig.h"
#include "viewer/model_run.h"

namespace varnook::fuzz {
namespace {

using testing::FakeSource;

// The viewer as the README tells it, on a plain grid of its own.
class ModelViewer {
public:
    ModelViewer(int columns, int rows, std::span<const std::uint8_t> input, long break_pause)
        : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns) * rows), input_(input),
          break_pause_(break_pause) {}

    // Runs to the end; the exit code.
    int run() {
        clear();
        std::string title(title_line);
        title += "\r\n";
        if (write(title) || pause()) return 255;
        while (!at_end()) {
            if (pause()) return 255;
            const std::uint8_t byte = read();
            if (byte == '@' ? code() : write(std::string(1, static_cast<char>(byte)))) return 255;
        }
        if (break_pending_) {
            show_break();
            return 255;
        }
        return 0;
    }

    const ScreenCell& cell(int column, int row) const { return cells_[static_cast<std::size_t>(row) * columns_ + column]; }
    int column() const { return x_; }
    int row() const { return y_; }

private:
    static constexpr std::uint8_t eof = 26;

    bool at_end() const { return next_ >= input_.size() || input_[next_] == eof; }
    std::uint8_t read() { return next_ < input_.size() ? input_[next_++] : eof; }
    // One pause; true when a break pressed in it ended the run at its end.
    bool pause() {
        if (pauses_++ != break_pause_) return false;
        show_break();
        return true;
    }

    static int hex(std::uint8_t byte) {
        if (byte >= '0' && byte <= '9') return byte - '0';
        if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
        if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
        return -1;
    }
    static char upper(std::uint8_t byte) {
        return static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
    }

    // One @-code, its '@' read; true when a break ended the run.
    bool code() {
        const std::uint8_t c1 = read(), c2 = read(), c3 = read();
        if (c3 != '@') {
            const std::uint8_t c4 = read();
            if (c4 != '@') {
                // Not a code: shown as read, with the fifth byte as a write of its own.
                return write(std::string{'@', char(c1), char(c2), char(c3)}) || write(std::string(1, char(c4)));
            }
        }
        if (hex(c1) < 0) return write(std::string{'@', upper(c1), char(c2), char(c3)});
        if (hex(c2) >= 0) {
            attribute_ = static_cast<std::uint8_t>(hex(c1) * 16 + hex(c2));
            return false;
        }
        if (upper(c2) != 'L') return write(std::string{'@', upper(c1), upper(c2), char(c3)});
        if (upper(c3) == 'S') clear();
        return false;
    }

    // One console write; a pending break shows its line after it.
    bool write(const std::string& bytes) {
        for (const char byte : bytes) put(static_cast<std::uint8_t>(byte));
        if (!break_pending_) return false;
        show_break();
        return true;
    }
    void show_break() {
        for (const char byte : std::string("^C\r\n")) put(static_cast<std::uint8_t>(byte));
    }

    void put(std::uint8_t byte) {
        switch (byte) {
            case 7: break;
            case 8: x_ = std::max(0, x_ - 1); break;
            case 10: line_feed(); break;
            case 13: x_ = 0; break;
            default:
                cells_[static_cast<std::size_t>(y_) * columns_ + x_] = ScreenCell{byte, CellAttribute{attribute_}};
                if (++x_ == columns_) {
                    x_ = 0;
                    line_feed();
                }
        }
    }
    void line_feed() {
        if (y_ + 1 < rows_) {
            ++y_;
            return;
        }
        cells_.erase(cells_.begin(), cells_.begin() + columns_);
        cells_.resize(cells_.size() + columns_, ScreenCell{' ', CellAttribute{attribute_}});
    }
    void clear() {
        std::fill(cells_.begin(), cells_.end(), ScreenCell{' ', CellAttribute{attribute_}});
        x_ = y_ = 0;
    }

    int columns_, rows_;
    std::vector<ScreenCell> cells_;
    std::uint8_t attribute_ = 0x07;
    int x_ = 0, y_ = 0;
    std::span<const std::uint8_t> input_;
    std::size_t next_ = 0;
    long pauses_ = 0;
    long break_pause_;
    bool break_pending_ = false;
};

// An in-memory display that checks the console's state each time it shows.
class CheckingDisplay final : public Display {
public:
    // A display that reports `reported_columns` x `reported_rows` for a screen of `columns` x `rows`.
    CheckingDisplay(int reported_columns, int reported_rows, int columns, int rows)
        : reported_columns_(reported_columns), reported_rows_(reported_rows), columns_(columns), rows_(rows) {}

    int columns() const override { return reported_columns_; }
    int rows() const override { return reported_rows_; }

    void show(const ScreenGrid& grid, std::span<const std::uint8_t>) override {
        const ConsoleState& state = console->state;
        const CellPosition cursor = grid.cursor;
        FUZZ_CHECK(cursor.column <= state.screen_max.column && cursor.row <= state.screen_max.row,
                   "cursor " + std::to_string(cursor.column) + "," + std::to_string(cursor.row) + " outside the screen");
        FUZZ_CHECK(grid.columns() == columns_ && grid.rows() == rows_,
                   "a screen of " + std::to_string(grid.columns()) + "x" + std::to_string(grid.rows()) +
                       " for a display that reports " + std::to_string(reported_columns_) + "x" +
                       std::to_string(reported_rows_));
        seen_.set(state.current_attribute.value);
        // Every cell written since the last show holds an attribute that was current at some show.
        const GridChanges& changes = grid.changes();
        for (int row = std::max(0, changes.first_row); row <= std::min(changes.last_row, grid.rows() - 1); ++row) {
            const ColumnSpan span = grid.changed_columns(row);
            FUZZ_CHECK(span.empty() || (span.first >= 0 && span.last < grid.columns()), "a change outside the row");
            for (int column = span.first; column <= span.last; ++column)
                FUZZ_CHECK(seen_.test(grid.cell(column, row).attribute.value),
                           "cell " + std::to_string(column) + "," + std::to_string(row) + " holds attribute " +
                               std::to_string(grid.cell(column, row).attribute.value) + " that never was current");
        }
    }

    const Console* console = nullptr;

private:
    int reported_columns_, reported_rows_;
    int columns_, rows_;  // the screen the console must take for them
    std::bitset<256> seen_{1u << start_up_attribute.value};
};

// Counts the pauses; presses Ctrl-C in one of them.
class BreakingPause final : public Pause {
public:
    void pause_ms(unsigned) override {
        if (pauses_++ == break_pause && console != nullptr) console->on_break_key();
    }
    long break_pause = -1;
    Console* console = nullptr;

private:
    long pauses_ = 0;
};

}  // namespace

void check_input(FuzzInput& in) {
    static constexpr std::size_t pieces[] = {128, 1, 2, 3, 7, 64, 127, 128};

    int columns = 1 + in.byte();
    int rows = 1 + in.byte();
    const std::uint8_t options = in.byte();
    int reported_columns = columns, reported_rows = rows;
    if ((options & 0x20) != 0) {
        reported_columns = reported_rows = 0;
        columns = 80;
        rows = 25;
    } else if ((options & 0x40) != 0) {
        reported_columns += 256;
        reported_rows += 256;
        columns = rows = 256;
    }
    const long position = in.byte() * 256L + in.byte();
    const long break_pause = (options & 0x10) != 0 ? position : -1;
    const std::span<const std::uint8_t> file = in.rest();
    const std::string content(file.begin(), file.end());

    FakeSource source;
    source.piece = pieces[options & 7];
    const bool from_standard_input = (options & 0x08) != 0;
    const char* const argv[] = {"varnook", "input.txt"};
    if (from_standard_input) source.standard_input = content;
    else source.files["input.txt"] = content;

    CheckingDisplay display(reported_columns, reported_rows, columns, rows);
    BreakingPause pause;
    ModelRunOptions run_options;
    run_options.pause = &pause;
    run_options.display = &display;
    ModelRun run(source, std::vector<std::string>(argv, argv + (from_standard_input ? 1 : 2)), run_options);
    display.console = &run.console;
    pause.console = &run.console;
    pause.break_pause = break_pause;

    const int code = run.run();

    ModelViewer model(columns, rows, file, break_pause);
    const int expected = model.run();
    FUZZ_CHECK(code == expected, "exit code " + std::to_string(code) + ", expected " + std::to_string(expected));
    const ScreenGrid& grid = run.screen();
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const ScreenCell& shown = grid.cell(column, row);
            const ScreenCell& wanted = model.cell(column, row);
            FUZZ_CHECK(shown == wanted, "cell " + std::to_string(column) + "," + std::to_string(row) + " holds " +
                                            std::to_string(shown.character) + "/" +
                                            std::to_string(shown.attribute.value) + ", expected " +
                                            std::to_string(wanted.character) + "/" +
                                            std::to_string(wanted.attribute.value));
        }
    }
    FUZZ_CHECK(grid.cursor.column == model.column() && grid.cursor.row == model.row(),
               "cursor " + std::to_string(grid.cursor.column) + "," + std::to_string(grid.cursor.row) + ", expected " +
                   std::to_string(model.column()) + "," + std::to_string(model.row()));
}

}  // namespace varnook::fuzz
