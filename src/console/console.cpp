#include "console/console.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

#include "console/screen_size.h"

namespace varnook {
namespace {

constexpr std::array<std::uint8_t, 4> break_line = {'^', 'C', '\r', '\n'};

}  // namespace

Console::Console(Display& display, Pause& pause, ExitRoutine exit_program)
    : display_(display), pause_(pause), exit_program_(std::move(exit_program)),
      grid_(std::make_unique<ScreenGrid>(default_columns, default_rows, start_up_attribute)) {}

void Console::start_console() {
    const bool reported = display_.columns() > 0 && display_.rows() > 0;
    const int columns = reported ? std::min(display_.columns(), largest_screen_side) : default_columns;
    const int rows = reported ? std::min(display_.rows(), largest_screen_side) : default_rows;
    grid_ = std::make_unique<ScreenGrid>(columns, rows, start_up_attribute);
    state.screen_max = CellPosition{static_cast<std::uint8_t>(columns - 1), static_cast<std::uint8_t>(rows - 1)};
    state.current_attribute = start_up_attribute;
    state.break_pressed = 0;
    state.break_enabled = 1;
}

void Console::clear_window() {
    if (history_ != nullptr) history_->screen_cleared(*grid_);
    grid_->clear(state.current_attribute);
    grid_->cursor = CellPosition{0, 0};
    if (joining_) {
        clear_held_ = true;
    } else {
        show({});
    }
    act_on_break();
}

void Console::take_break() {
    show_held();
    state.break_enabled = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);  // no break is marked after this one is taken
    state.break_pressed = 0;
    display_.discard_typed_keys();
    apply(break_line);
    show(break_line);
    exit_program_(255);
}

void Console::apply(std::span<const std::uint8_t> run) {
    std::size_t index = 0;
    while (index < run.size()) {
        if (acts(run[index])) {
            if (run[index] != line_feed_byte) {
                act(run[index++]);
                continue;
            }
            // A run of line feeds is taken at once, so that a storm of them
            // costs the screen's rows, not a scroll for each.
            std::size_t feeds = 1;
            while (index + feeds < run.size() && run[index + feeds] == line_feed_byte) ++feeds;
            line_feeds(static_cast<int>(feeds));
            index += feeds;
            continue;
        }
        const int column = grid_->cursor.column;
        const std::size_t room = static_cast<std::size_t>(state.screen_max.column - column + 1);
        const int most = static_cast<int>(std::min(room, run.size() - index));
        const int count = grid_->store_until(column, grid_->cursor.row, run.data() + index, most,
                                             state.current_attribute, acts);
        grid_->cursor.column = static_cast<std::uint8_t>(column + count - 1);
        step_past_cell();
        index += static_cast<std::size_t>(count);
    }
}

void Console::line_feeds(int count) {
    CellPosition& cursor = grid_->cursor;
    const int down = std::min(count, state.screen_max.row - cursor.row);
    cursor.row = static_cast<std::uint8_t>(cursor.row + down);
    int scrolls = count - down;
    for (int row = 0; row <= state.screen_max.row && scrolls > 0; ++row, --scrolls) {
        if (history_ != nullptr) history_->row_scrolled_off(*grid_);
        grid_->scroll_up(state.current_attribute);
    }
    if (scrolls == 0) return;
    if (history_ != nullptr) history_->blank_rows_scrolled_off(*grid_, scrolls);
    grid_->scroll_up(state.current_attribute, scrolls);
}

}  // namespace varnook
