/*
 * Keeps a grid of cells in step with the bytes written and passes those bytes to the display,
 * gathering short writes so that they can be shown together. hold stores bytes, apply_held brings
 * the grid up to date with them, and show_held_now does that and then shows and empties the
 * buffer. Bytes below held_applied_ are already in the grid; those from there to held_count_ are
 * not. Whatever changes the grid directly must first apply what is held, or the order of output is
 * lost.
 */
#include "console/console.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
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
    // Both sides must be positive, or both defaults are used: 80 by 0 does not keep the 80. The
    // cap matters because the last column and row are stored in bytes.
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
    const bool shown_alone = !joining_ || display_.follows_written_bytes();
    if (shown_alone) {
        // Text written before the clear must reach the grid first, or it would land on the cleared
        // screen.
        show_held();
    } else {
        apply_held();
    }
    // Told before the clear, while the grid still has its text.
    if (history_ != nullptr) history_->screen_cleared(*grid_);
    grid_->clear(state.current_attribute);
    grid_->cursor = CellPosition{0, 0};
    if (shown_alone) {
        show({});
    } else {
        clear_held_ = true;
    }
    act_on_break();
}

void Console::take_break() {
    show_held();
    // Disabled before the mark is reset: the other way round, a break arriving in between would
    // stay marked.
    state.break_enabled = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);  // no break is marked after this one is taken
    state.break_pressed = 0;
    display_.discard_typed_keys();
    apply(break_line, SameAttribute{state.current_attribute});
    show(break_line);
    exit_program_(255);
}

void Console::hold(std::span<const std::uint8_t> written) {
    // A write too big for the room left sends out the held bytes first, to keep the order. One
    // bigger than the whole buffer is then applied and shown directly.
    if (written.size() > held_.size() - held_count_) {
        show_held();
        if (written.size() > held_.size()) {
            apply(written, SameAttribute{state.current_attribute});
            return show(written);
        }
    }
    std::uint8_t* const bytes = held_.data() + held_count_;
    if (written.size() >= applied_at_once) {
        apply_held();
        apply(written, SameAttribute{state.current_attribute});
        std::memcpy(bytes, written.data(), written.size());
        held_count_ += written.size();
        // Marks the long write as applied, so its attributes are never looked up and need no
        // storing.
        held_applied_ = held_count_;
        return;
    }
    // A short write, with no call and no loop a byte: its bytes copied in
    // moves that may overlap (for one to four bytes, four moves of a byte
    // with no branch on the count), its attribute stored in two words (whose
    // bytes are all the same, whatever their order).
    static_assert(applied_at_once <= 16 && sizeof(CellAttribute) == 1);
    // Must be at least 1, since count - 1 is used as an index.
    const std::size_t count = written.size();
    const std::uint8_t* const from = written.data();
    if (count <= 4) {
        // The places 0, 1, 2 and the last, each brought down to the last: worked
        // out by arithmetic, as a compiler turns minimums into branches.
        const std::size_t last = count - 1, second = (last + 3) >> 2, third = last - ((last >> 1) & last & 1);
        // The places are 0 0 0 0 for one byte, 0 1 1 1 for two, 0 1 2 2 for three and 0 1 2 3 for
        // four.
        const std::uint8_t b0 = from[0], b1 = from[second], b2 = from[third], b3 = from[last];
        bytes[0] = b0;
        bytes[second] = b1;
        bytes[third] = b2;
        bytes[last] = b3;
    } else if (count >= 8) {
        // For 11 bytes these moves cover 0 to 7 and 3 to 10.
        std::memcpy(bytes, from, 8);
        std::memcpy(bytes + count - 8, from + count - 8, 8);
    } else {
        std::memcpy(bytes, from, 4);
        std::memcpy(bytes + count - 4, from + count - 4, 4);
    }
    const std::uint64_t word = state.current_attribute.value * std::uint64_t{0x0101010101010101};
    CellAttribute* const attributes = held_attributes_.data() + held_count_;
    std::memcpy(static_cast<void*>(attributes), &word, sizeof word);
    // Sixteen attributes are written whatever the count, so held_attributes_ needs room beyond the
    // last held byte. The surplus is overwritten by the next write.
    std::memcpy(static_cast<void*>(attributes + 8), &word, sizeof word);
    held_count_ += count;
}

void Console::apply_held() {
    if (held_applied_ == held_count_) return;
    const std::size_t first = held_applied_;
    // Moved on before apply runs, so a nested call finds nothing left to apply twice.
    held_applied_ = held_count_;
    apply(std::span<const std::uint8_t>(held_.data() + first, held_count_ - first), held_attributes_.data() + first);
}

void Console::show_held_now() {
    apply_held();
    const std::size_t count = held_count_;
    held_count_ = 0;
    held_applied_ = 0;
    show(std::span<const std::uint8_t>(held_.data(), count));
}

// attributes is indexed like run: either one value for all bytes or an array with one for each.
template <typename Attributes>
void Console::apply(std::span<const std::uint8_t> run, Attributes attributes) {
    std::size_t index = 0;
    while (index < run.size()) {
        if (acts(run[index])) {
            const CellAttribute attribute = attributes[index];
            if (run[index] != line_feed_byte) {
                act(run[index++], attribute);
                continue;
            }
            // A run of line feeds in one attribute is taken at once, so that
            // a storm of them costs the screen's rows, not a scroll for each.
            std::size_t feeds = 1;
            while (index + feeds < run.size() && run[index + feeds] == line_feed_byte &&
                   attributes[index + feeds] == attribute)
                ++feeds;
            line_feeds(static_cast<int>(feeds), attribute);
            index += feeds;
            continue;
        }
        const int column = grid_->cursor.column;
        // At column 78 of 80 there is room for 2, so 5 plain bytes take another pass for the other
        // 3. The cursor is left on the last cell stored, and step_past_cell goes on from there.
        const std::size_t room = static_cast<std::size_t>(state.screen_max.column - column + 1);
        const int most = static_cast<int>(std::min(room, run.size() - index));
        const int count = grid_->store_until(column, grid_->cursor.row, run.data() + index, most,
                                             attributes + index, acts);
        grid_->cursor.column = static_cast<std::uint8_t>(column + count - 1);
        index += static_cast<std::size_t>(count);
        step_past_cell(attributes[index - 1]);
    }
}

template void Console::apply(std::span<const std::uint8_t>, SameAttribute);
template void Console::apply(std::span<const std::uint8_t>, const CellAttribute*);

// With 25 rows, the cursor on row 20 and 100 feeds, 4 move the cursor down and 96 scroll. The
// first 25 go singly, so the history gets each row before it is lost; the other 71 move only blank
// rows and are done in one step.
void Console::line_feeds(int count, CellAttribute fill) {
    CellPosition& cursor = grid_->cursor;
    const int down = std::min(count, state.screen_max.row - cursor.row);
    cursor.row = static_cast<std::uint8_t>(cursor.row + down);
    int scrolls = count - down;
    for (int row = 0; row <= state.screen_max.row && scrolls > 0; ++row, --scrolls) {
        if (history_ != nullptr) history_->row_scrolled_off(*grid_);
        grid_->scroll_up(fill);
    }
    if (scrolls == 0) return;
    if (history_ != nullptr) history_->blank_rows_scrolled_off(*grid_, scrolls);
    grid_->scroll_up(fill, scrolls);
}

}  // namespace varnook
