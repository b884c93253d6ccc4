#include "console/console.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

#include "console/screen_size.h"

namespace varnook {
namespace {

constexpr std::uint8_t bell = 7;
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t line_feed_byte = 10;
constexpr std::uint8_t carriage_return = 13;
constexpr std::array<std::uint8_t, 4> break_line = {'^', 'C', carriage_return, line_feed_byte};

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
    show({});
    act_on_break();
}

void Console::set_foreground(std::uint8_t colour) {
    const std::uint8_t f = (colour & 0xF0) != 0 ? ((colour & 0x0F) | 0x80) : colour;
    state.current_attribute.value = static_cast<std::uint8_t>((state.current_attribute.value & 0x70) | f);
    act_on_break();
}

void Console::set_background(std::uint8_t colour) {
    state.current_attribute.value =
        static_cast<std::uint8_t>((state.current_attribute.value & 0x8F) | ((colour & 7) << 4));
}

void Console::take_break() {
    state.break_enabled = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);  // no break is marked after this one is taken
    state.break_pressed = 0;
    display_.discard_typed_keys();
    apply(break_line);
    show(break_line);
    exit_program_(255);
}

void Console::apply(std::span<const std::uint8_t> run) {
    constexpr int left = 0;
    const int right = state.screen_max.column;
    int x = grid_->cursor.column;
    int y = grid_->cursor.row;

    // The shown bytes not yet stored: run[pending_start] on, from pending_column.
    std::size_t pending_start = 0;
    int pending_count = 0;
    int pending_column = x;
    auto place = [&] {
        grid_->store_run(pending_column, y, run.data() + pending_start, pending_count, state.current_attribute);
        pending_count = 0;
    };

    for (std::size_t index = 0; index < run.size(); ++index) {
        const std::uint8_t byte = run[index];
        switch (byte) {
        case bell:
            place();
            break;
        case backspace:
            place();
            if (x > left) --x;
            break;
        case line_feed_byte:
            place();
            grid_->cursor.row = static_cast<std::uint8_t>(y);
            line_feed();
            y = grid_->cursor.row;
            break;
        case carriage_return:
            place();
            x = left;
            break;
        default:
            if (pending_count == 0) {
                pending_start = index;
                pending_column = x;
            }
            ++pending_count;
            if (++x > right) {
                place();
                x = left;
                grid_->cursor.row = static_cast<std::uint8_t>(y);
                line_feed();
                y = grid_->cursor.row;
            }
            break;
        }
    }
    place();
    grid_->cursor = CellPosition{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)};
}

void Console::line_feed() {
    if (grid_->cursor.row < state.screen_max.row) {
        ++grid_->cursor.row;
    } else {
        if (history_ != nullptr) history_->row_scrolled_off({grid_->row_cells(0), static_cast<std::size_t>(grid_->columns())});
        grid_->scroll_up(state.current_attribute);
    }
}

}  // namespace varnook
