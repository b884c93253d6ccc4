// The text console: the model screen (its window is the whole screen), the
// current attribute and the write path's cell rules, shown on a display; and
// the break key.
#pragma once

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "console/cell.h"
#include "console/display.h"
#include "console/pause.h"
#include "console/screen_grid.h"

namespace varnook {

struct ConsoleState {
    std::uint8_t break_enabled = 0;   // 1: the break key is honoured
    CellAttribute current_attribute{};
    CellPosition screen_max{};        // columns - 1, rows - 1: the window is the whole screen
    volatile std::sig_atomic_t break_pressed = 0;
};

// The attribute a terminal starts with: it cannot tell the colours of the
// cell under its cursor, so light grey on black.
inline constexpr CellAttribute start_up_attribute{0x07};

// Told of what leaves the screen: the top row just before it scrolls off,
// and the whole screen just before a clear. A recorder of the whole file (a
// page that keeps every row) listens here; the cell rules do not depend on it.
// A listener that can keep a blank row as its fill asks the grid's blank_row
// before it reads the row's cells.
class ScreenHistory {
public:
    virtual ~ScreenHistory() = default;
    virtual void row_scrolled_off(const ScreenGrid& screen) = 0;
    virtual void screen_cleared(const ScreenGrid& screen) = 0;
    // `count` rows scroll off one after another while every row of the
    // screen is spaces in one fill: as many calls of row_scrolled_off, which
    // a listener may take in one step.
    virtual void blank_rows_scrolled_off(const ScreenGrid& screen, int count) {
        for (int i = 0; i < count; ++i) row_scrolled_off(screen);
    }
};

// The process's one way out, with its exit code; it does not return.
using ExitRoutine = std::function<void(std::uint16_t)>;

class Console {
public:
    Console(Display& display, Pause& pause, ExitRoutine exit_program);

    // Takes the display's size (at most 256 x 256) and the start-up
    // attribute, and arms the break key. Writes nothing.
    void start_console();

    // Every cell a space in the current attribute; the cursor to the
    // top-left. Then acts on a pending break.
    void clear_window();

    // Foreground := low four bits of `colour`; blink on when it is 16 or more.
    // Then acts on a pending break (a colour code ends with it), so that no
    // more input is read after a break than the code being read.
    void set_foreground(std::uint8_t colour) {
        state.current_attribute.value = with_foreground(state.current_attribute.value, colour);
        act_on_break();
    }
    // Background := low three bits of `colour`; foreground and blink stay.
    void set_background(std::uint8_t colour) {
        state.current_attribute.value = with_background(state.current_attribute.value, colour);
    }
    // set_background, then set_foreground, in one store.
    void set_colours(std::uint8_t background, std::uint8_t foreground) {
        state.current_attribute.value = with_foreground(with_background(state.current_attribute.value, background), foreground);
        act_on_break();
    }

    // Waits, then lets the display show the screen again if it lost it in
    // the meantime, or find that it is gone: between bytes that write
    // nothing, that is the only time the display is looked at. Then acts on
    // a pending break, so that a break never waits for a write.
    void pause_ms(unsigned milliseconds) {
        show_held();
        pause_.pause_ms(milliseconds);
        display_.refresh(*grid_);
        act_on_break();
    }

    // The console's write routine: applies the cell rules to the run, shows
    // the result, then acts on a pending break. Where writes join, the run
    // is held instead, to be applied and shown with the others held.
    void write_bytes(std::span<const std::uint8_t> run) {
        if (run.empty()) {
        } else if (joining_) {
            hold(run);
        } else if (run.size() == 1) {
            // The usual write, one byte, without the general loop.
            apply_one(run[0]);
            show(run);
        } else {
            apply(run, SameAttribute{state.current_attribute});
            show(run);
        }
        act_on_break();
    }
    void write_char(std::uint8_t byte) { write_bytes(std::span<const std::uint8_t>(&byte, 1)); }

    // The break key's handler: marks the break, nothing else.
    void on_break_key() {
        if (state.break_enabled == 1) state.break_pressed = 1;
    }

    // When a break is pending: throws away typed keys, writes the break line
    // and ends the process with 255; later breaks are not honoured, so one
    // break line is written however many come. Returns otherwise.
    void act_on_break() {
        if (state.break_pressed != 0) take_break();
    }

    // True when consecutive writes, with the pauses between them, may be
    // made as one write of their bytes: the pause takes no time (it is told
    // their sum) and the display does not follow each write, so that the
    // screen, what the display is shown and every history call come out the
    // same.
    bool writes_may_join() const { return !pause_.takes_time() && !display_.follows_each_write(); }
    // The same, and where they may, from now on consecutive writes are made
    // as one: their bytes are held, each with the attribute it was written
    // in, and applied and shown together when the hold fills, before a
    // pause, a refresh or a break, and at the exit. Clears among them are
    // shown with them (the bytes before a clear are applied first), unless the
    // display follows the written bytes: a clear begins the grid's record of
    // changes anew, and the bytes keep their order.
    bool start_joining_writes() {
        joining_ = writes_may_join();
        return joining_;
    }

    // Where writes join: tells the pause of `milliseconds` of pauses a run
    // left out, and does nothing else a pause does.
    void pauses_left_out(unsigned milliseconds) { pause_.pause_ms(milliseconds); }

    // Shows the screen again where the display lost it.
    void refresh_display() {
        show_held();
        display_.refresh(*grid_);
    }

    // From now on, `history` (or nobody, for null) is told of what leaves the screen.
    void keep_history(ScreenHistory* history) { history_ = history; }

    // Gives the display back as it was found; called once, at the exit.
    void release_display() {
        show_held();
        display_.release();
    }

    ConsoleState state;
    // The screen. Writes held (see start_joining_writes) reach it only as
    // they are shown: a display's show and a history call see it up to
    // date, a reader at other times (a pause, a read) may not.
    const ScreenGrid& grid() const { return *grid_; }

private:
    // The attribute `value` with the foreground, or the background, set as above.
    static std::uint8_t with_foreground(std::uint8_t value, std::uint8_t colour) {
        const std::uint8_t f = (colour & 0xF0) != 0 ? ((colour & 0x0F) | 0x80) : colour;
        return static_cast<std::uint8_t>((value & 0x70) | f);
    }
    static std::uint8_t with_background(std::uint8_t value, std::uint8_t colour) {
        return static_cast<std::uint8_t>((value & 0x8F) | ((colour & 7) << 4));
    }

public:
    // The cell rules, one copy for runs of any length. Four bytes act:
    // bell 7 (no cell changes; the display rings it), backspace 8 (one
    // column back, not past the left edge), line feed 10 (one row down; on
    // the bottom row the screen scrolls up), carriage return 13 (to the left
    // edge). Every other byte is shown: stored at the cursor, which moves one
    // column on, and from the right edge to the start of the next row.
    static constexpr std::uint8_t bell = 7, backspace = 8, line_feed_byte = 10, carriage_return = 13;
    static bool acts(std::uint8_t byte) {
        constexpr unsigned acting = 1u << bell | 1u << backspace | 1u << line_feed_byte | 1u << carriage_return;
        return byte <= carriage_return && ((acting >> byte) & 1u) != 0;
    }
    // The cursor's column after a byte that acts (a line feed keeps it).
    static std::uint8_t column_after_act(std::uint8_t byte, std::uint8_t column) {
        if (byte == carriage_return) return 0;
        return byte == backspace && column > 0 ? static_cast<std::uint8_t>(column - 1) : column;
    }

private:
    // `attribute` is the one the byte was written in: a scroll fills with it.
    void act(std::uint8_t byte, CellAttribute attribute) {
        if (byte == line_feed_byte) line_feeds(1, attribute);
        else grid_->cursor.column = column_after_act(byte, grid_->cursor.column);
    }
    // The cursor moves on from the cell it stands on, just shown in `attribute`.
    void step_past_cell(CellAttribute attribute) {
        CellPosition& cursor = grid_->cursor;
        if (cursor.column < state.screen_max.column) {
            ++cursor.column;
        } else {
            line_feeds(1, attribute);
            cursor.column = 0;
        }
    }
    // The usual write: one byte.
    void apply_one(std::uint8_t byte) {
        const CellAttribute attribute = state.current_attribute;
        if (acts(byte)) {
            act(byte, attribute);
            return;
        }
        grid_->store_cell(grid_->cursor.column, grid_->cursor.row, ScreenCell{byte, attribute});
        step_past_cell(attribute);
    }
    // The break is taken: the body of act_on_break.
    [[gnu::cold]] void take_break();
    // A run of any length, each byte written in the attribute `attributes`
    // gives for its place (SameAttribute, or those held beside the bytes):
    // the shown bytes up to the row's end or the next byte that acts are
    // stored as one block.
    template <typename Attributes>
    void apply(std::span<const std::uint8_t> run, Attributes attributes);
    // `count` line feeds: each one row down; on the bottom row the screen
    // scrolls up instead, a blank row in `fill` coming in. Once every row
    // has scrolled in, the screen is blank in `fill` and the rest scroll off
    // as blank rows.
    void line_feeds(int count, CellAttribute fill);
    // Lets the display show the grid, then forgets the grid's changes.
    void show(std::span<const std::uint8_t> written) {
        clear_held_ = false;
        display_.show(*grid_, written);
        grid_->forget_changes();
    }
    // Adds a write's bytes (one or more) to those held, each with the current attribute.
    void hold(std::span<const std::uint8_t> written);
    // Applies and shows the writes held, if any.
    void show_held() {
        if (held_count_ != 0 || clear_held_) show_held_now();
    }
    void show_held_now();
    // Applies the bytes held that are not applied yet.
    void apply_held();
    // A write of this many bytes or more is applied at once, and held only
    // to be shown: it costs less applied in one attribute than held byte by byte.
    static constexpr std::size_t applied_at_once = 16;

    // The attribute of every byte of a write: the current one. Indexed, and
    // moved on by an offset, as the attributes of held bytes are.
    struct SameAttribute {
        CellAttribute attribute;
        CellAttribute operator[](std::size_t) const { return attribute; }
        SameAttribute operator+(std::size_t) const { return *this; }
    };

    Display& display_;
    Pause& pause_;
    ExitRoutine exit_program_;
    ScreenHistory* history_ = nullptr;
    std::unique_ptr<ScreenGrid> grid_;
    bool joining_ = false;                   // see start_joining_writes
    std::array<std::uint8_t, 512> held_{};   // the bytes of writes not shown yet ...
    std::size_t held_count_ = 0;
    std::size_t held_applied_ = 0;           // ... of which the first so many are applied
    // The attribute each byte held and not applied was written in, by its
    // place in held_; room for a short write's two words at the end.
    std::array<CellAttribute, 512 + 2 * 8> held_attributes_{};
    bool clear_held_ = false;                // a clear not shown yet
};

}  // namespace varnook
