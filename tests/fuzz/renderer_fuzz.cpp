// The terminal renderer under the console: arbitrary writes (any bytes, runs
// of line feeds, carriage returns, backspaces and bells), colour changes,
// clears, and new terminal sizes with forget_terminal, on grids of 1 x 1 to
// 256 x 256 and nine kinds of terminal. Every render's output must hold only
// the renderer's own sequences (OutputValidator) and ring exactly the bells
// written; fed to an emulator of that kind of terminal (libvterm for the
// xterm-like ones, the strict emulator for the others) it must show the grid.
//
// Input: terminal kind, options (bit 0 ASCII glyphs, bits 1, 4, 5 and 6 all set
// large sizes, bits 2 and 3 columns and rows beyond 256), columns and rows
// (1 + byte % 32; large, 1 + byte or beyond, 65 + byte), then operations,
// each a byte whose low three bits choose it:
//   0-2 write the next 1-64 bytes as they stand (bit 7: one byte repeated)
//   3   write 1-16 of CR, LF, BS and BEL
//   4   set the foreground, 5 set the background, from the next byte
//   6   clear the window
//   7   the terminal takes a new size (next two bytes; bits 4 and 7 both
//       set large sizes, bits 5 and 6 beyond 256) and its contents are lost;
//       bit 3 draws it again at once, else at the next write
// An input stops once it has cost some 65,000 cells' work, so
// that the fuzzer spends its time on many small inputs rather than a few
// large ones.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/display.h"
#include "terminal/renderer.h"
#include "fuzz_input.h"
#include "output_validator.h"
#include "process/process_frame.h"
#include "support/strict_terminal.h"
#include "support/test_rig.h"
#include "support/vterm_terminal.h"
#include "viewer/model_run.h"

namespace varnook::fuzz {
namespace {

using testing::EmulatedTerminal;
using testing::StrictTerminal;
using testing::StrictTerminalKind;
using testing::VtermTerminal;

enum class Emulator { none, vterm, strict };

struct Kind {
    const char* name;
    TerminalDescription description;
    Emulator emulator;
};

// The kinds of terminal, read from terminfo once.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = [] {
        TerminalDescription wraps_at_once = builtin_ansi_description();
        wraps_at_once.deferred_wrap = false;
        TerminalDescription inserts = wraps_at_once;  // gives the bottom-right cell by insertion
        inserts.insert_character = "\x1b[@";
        TerminalDescription inserts_with_bce = inserts;
        inserts_with_bce.background_colour_erase = true;
        return std::vector<Kind>{
            {"built-in ANSI", builtin_ansi_description(), Emulator::strict},
            {"xterm-256color", describe_terminal("xterm-256color", false), Emulator::vterm},
            {"xterm, 8 colours", describe_terminal("xterm", false), Emulator::vterm},
            {"screen, no bce", describe_terminal("screen", false), Emulator::strict},
            {"dumb", describe_terminal("dumb", false), Emulator::none},
            {"xterm-256color, 24-bit", describe_terminal("xterm-256color", true), Emulator::vterm},
            {"am without xenl", wraps_at_once, Emulator::strict},
            {"am without xenl, ich1", inserts, Emulator::strict},
            {"am without xenl, ich1, bce", inserts_with_bce, Emulator::strict},
        };
    }();
    return all;
}

// Small terminals are compared with the grid at every show; larger ones at
// every eighth and at the end, to keep the pace up.
constexpr int most_cells_compared_each_show = 1024;
constexpr int shows_between_large_compares = 8;

// What one input may cost, in cells: an operation costs the cells of the
// grid and of the terminal (a render may compare them all), a new terminal
// ten times its cells (emulator, clear and whole redraw). Past it the rest of
// the input is left, so that no input runs for long on 256 x 256.
constexpr long cell_budget = 1L << 16;

// A side of 1 to 32, where the edge cases lie close together and each render
// is quick; or a large one, of 1 to 256, or of 65 to 320 beyond the largest
// grid (the console takes at most 256 of a terminal's columns and rows).
int side(std::uint8_t byte, bool large, bool beyond) {
    if (!large) return 1 + byte % 32;
    return beyond ? 65 + byte : 1 + byte;
}

// The validator for a kind of terminal and a glyph set, made once (its
// tables are the costliest part of an input's set-up) and started over.
OutputValidator& validator_for(const Kind& kind, GlyphSet glyphs, int columns, int rows) {
    static std::vector<std::unique_ptr<OutputValidator>> made(2 * kinds().size());
    auto& validator = made[2 * static_cast<std::size_t>(&kind - kinds().data()) + (glyphs == GlyphSet::ascii ? 1 : 0)];
    if (validator == nullptr) validator = std::make_unique<OutputValidator>(kind.description, glyphs, columns, rows);
    validator->start_over(columns, rows);
    return *validator;
}

// A display that renders to a string, checks it and feeds it to an emulator.
class RenderingDisplay final : public Display {
public:
    RenderingDisplay(const Kind& kind, GlyphSet glyphs, int columns, int rows)
        : kind_(kind), glyphs_(glyphs), columns_(columns), rows_(rows),
          renderer_(kind.description, glyphs, columns, rows),
          validator_(validator_for(kind, glyphs, columns, rows)) {
        make_emulator(columns, rows, "");
    }

    int columns() const override { return columns_; }
    int rows() const override { return rows_; }

    void show(const ScreenGrid& grid, std::span<const std::uint8_t> written) override {
        out_.clear();
        renderer_.render(grid, written, out_);
        bells_ += static_cast<int>(std::count(written.begin(), written.end(), 7));
        const std::string wrong = validator_.check(out_);
        FUZZ_CHECK(wrong.empty(), std::string(kind_.name) + ": " + wrong);
        FUZZ_CHECK(validator_.bells() == bells_, std::string(kind_.name) + ": " + std::to_string(validator_.bells()) +
                                                     " bells rung, " + std::to_string(bells_) + " written");
        if (emulator_ == nullptr) return;
        emulator_->feed(out_);
        if (strict_ != nullptr && !strict_->errors().empty())
            fail(std::string(kind_.name) + ": the strict terminal refused " + strict_->errors().front());
        const TerminalDescription& d = kind_.description;
        if (strict_ != nullptr && d.auto_right_margin && !d.deferred_wrap)
            FUZZ_CHECK(strict_->bottom_right_writes() == stale_bottom_right_writes_,
                       std::string(kind_.name) + ": a glyph printed into the bottom-right cell scrolls this terminal");
        if (emulator_->columns() * emulator_->rows() <= most_cells_compared_each_show ||
            ++shows_ % shows_between_large_compares == 0)
            compare(grid);
    }

    void refresh(const ScreenGrid& grid) override {
        if (!lost_) return;
        lost_ = false;
        show(grid, {});
    }

    // The terminal is now columns x rows, showing something else.
    void lose(int columns, int rows) {
        renderer_.forget_terminal(columns, rows);
        validator_.resize(columns, rows);
        // Stale text, a red screen, and a pen left blinking.
        make_emulator(columns, rows, "\x1b[41;33;5mleft over\x1b[2J\x1b[3;3Hjunk");
        lost_ = true;
    }

    // The emulator shows the grid (as much as fits) and the cursor.
    void compare(const ScreenGrid& grid) const {
        if (emulator_ == nullptr) return;
        const TerminalDescription& d = kind_.description;
        // A terminal that wraps at once never shows the bottom-right cell unless
        // it can insert one in front of it (which takes two columns).
        const bool spare_bottom_right = d.auto_right_margin && !d.deferred_wrap &&
                                        (d.insert_character.empty() || emulator_->columns() < 2);
        const ::testing::AssertionResult shown =
            testing::shows_grid(*emulator_, grid, glyphs_, d.colours > 0, spare_bottom_right);
        FUZZ_CHECK(shown, std::string(kind_.name) + " " + std::to_string(emulator_->columns()) + "x" +
                              std::to_string(emulator_->rows()) + ", grid " + std::to_string(grid.columns()) + "x" +
                              std::to_string(grid.rows()) + ": " + shown.message());
    }

private:
    void make_emulator(int columns, int rows, std::string_view stale) {
        strict_ = nullptr;
        switch (kind_.emulator) {
            case Emulator::none: emulator_.reset(); return;
            case Emulator::vterm: emulator_ = std::make_unique<VtermTerminal>(columns, rows, glyphs_); break;
            case Emulator::strict: {
                const StrictTerminalKind strict_kind{kind_.description.background_colour_erase,
                                                     kind_.description.deferred_wrap};
                auto strict = std::make_unique<StrictTerminal>(columns, rows, glyphs_, strict_kind);
                strict_ = strict.get();
                emulator_ = std::move(strict);
                break;
            }
        }
        emulator_->feed(stale);
        stale_bottom_right_writes_ = strict_ != nullptr ? strict_->bottom_right_writes() : 0;
    }

    const Kind& kind_;
    GlyphSet glyphs_;
    int columns_, rows_;  // the size reported at the start
    TerminalRenderer renderer_;
    OutputValidator& validator_;
    std::unique_ptr<EmulatedTerminal> emulator_;
    StrictTerminal* strict_ = nullptr;
    int stale_bottom_right_writes_ = 0;  // the stale text's own
    std::string out_;
    int bells_ = 0;
    int shows_ = 0;
    bool lost_ = false;
};

}  // namespace

void check_input(FuzzInput& in) {
    static constexpr std::uint8_t acting[] = {13, 10, 8, 7};

    const Kind& kind = kinds()[in.below(static_cast<int>(kinds().size()))];
    const std::uint8_t options = in.byte();
    const GlyphSet glyphs = (options & 1) != 0 ? GlyphSet::ascii : GlyphSet::utf8;
    const bool large = (options & 0x72) == 0x72;
    const int columns = side(in.byte(), large, (options & 4) != 0);
    const int rows = side(in.byte(), large, (options & 8) != 0);

    varnook::testing::FakeSource source;
    ProcessFrame frame(CommandLine(), source);
    RenderingDisplay display(kind, glyphs, columns, rows);
    NoPause pause;
    Console console(display, pause, [&frame](std::uint16_t code) { frame.exit_program(code); });
    console.start_console();
    console.clear_window();  // as the viewer starts: the first show draws the whole grid

    std::vector<std::uint8_t> run;
    long budget = cell_budget;
    const int grid_cells = console.grid().columns() * console.grid().rows();
    int terminal_cells = columns * rows;
    while (!in.empty() && budget > 0) {
        budget -= grid_cells + terminal_cells;
        const std::uint8_t op = in.byte();
        switch (op & 7) {
            case 0:
            case 1:
            case 2:
                if ((op & 0x80) != 0) {
                    const std::uint8_t byte = in.byte();
                    run.assign(1 + in.byte(), byte);
                } else {
                    const auto bytes = in.take(1 + in.below(64));
                    run.assign(bytes.begin(), bytes.end());
                }
                console.write_bytes(run);
                break;
            case 3:
                run.clear();
                for (int count = 1 + in.below(16); count > 0; --count) run.push_back(acting[in.below(4)]);
                console.write_bytes(run);
                break;
            case 4: console.set_foreground(in.byte()); break;
            case 5: console.set_background(in.byte()); break;
            case 6: console.clear_window(); break;
            case 7: {
                const bool large_now = (op & 0x90) == 0x90;
                const int new_columns = side(in.byte(), large_now, (op & 0x20) != 0);
                const int new_rows = side(in.byte(), large_now, (op & 0x40) != 0);
                display.lose(new_columns, new_rows);
                terminal_cells = new_columns * new_rows;
                budget -= 10L * terminal_cells;
                if ((op & 0x08) != 0) console.refresh_display();
                break;
            }
        }
    }
    console.refresh_display();
    display.compare(console.grid());
}

}  // namespace varnook::fuzz
