#include "convert/canvas/run_facts.h"

#include <algorithm>

#include "viewer/model_run.h"

namespace varnook {
namespace {

// The bytes the console acts on rather than shows; a terminal acts on them
// too, and on every other control byte, which the console shows as a glyph.
constexpr bool console_acts(std::uint8_t byte) { return byte == 7 || byte == 8 || byte == 10 || byte == 13; }

}  // namespace

FactsWatch::FactsWatch(ByteSource& source, Pause& pause, ScreenHistory* history, int columns, int rows,
                       RunFacts& facts)
    : source_(source), pause_(pause), history_(history), columns_(columns), rows_(rows), facts_(facts) {
    facts_ = RunFacts{};
}

long FactsWatch::read(int handle, std::uint8_t* buffer, std::size_t size, int& error) {
    const long count = source_.read(handle, buffer, size, error);
    if (count > 0) given_ += static_cast<std::uint64_t>(count);
    return count;
}

std::uint64_t FactsWatch::offset() const {
    const InputStream& input = run_->frame.input;
    return given_ - static_cast<std::uint64_t>(input.filled - input.position);
}

void FactsWatch::pause_ms(unsigned milliseconds) {
    pause_offset_ = offset();
    pause_.pause_ms(milliseconds);
}

void FactsWatch::note_cells(const ScreenCell* cells, std::size_t count) {
    long bit7 = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned value = cells[i].attribute.value;
        facts_.attributes[value >> 6] |= std::uint64_t{1} << (value & 63);
        bit7 += (value & 0x80) != 0 ? 1 : 0;
    }
    facts_.bit7_cells += bit7;
}

void FactsWatch::row_scrolled_off(std::span<const ScreenCell> row) {
    ++facts_.scrolls;
    note_cells(row.data(), row.size());
    if (history_ != nullptr) history_->row_scrolled_off(row);
}

void FactsWatch::screen_cleared(const ScreenGrid& screen) {
    if (started_) {
        ++facts_.pages;
        for (int row = 0; row < screen.rows(); ++row)
            note_cells(screen.row_cells(row), static_cast<std::size_t>(screen.columns()));
    }
    started_ = true;
    if (history_ != nullptr) history_->screen_cleared(screen);
}

// Every write reaches the screen through a show, so the bytes shown are
// followed here from where the last show left the cursor, by the console's
// moves: a shown byte in the last column wraps at once.
void FactsWatch::show(const ScreenGrid& grid, std::span<const std::uint8_t> written) {
    if (!written.empty() && written[0] == '@') {
        // The copy loop hands every '@' to the interpreter, which writes one
        // back only when it shows what is no code.
        if (facts_.stray_codes++ == 0) facts_.first_stray = static_cast<std::int64_t>(pause_offset_);
    }
    const int last_column = columns_ - 1;
    const int last_row = rows_ - 1;
    int column = column_, row = row_;
    for (const std::uint8_t byte : written) {
        if (byte == 10 && !after_cr_) ++facts_.lone_line_feeds;
        after_cr_ = byte == 13;
        if (console_acts(byte)) {
            if (byte == 13) column = 0;
            else if (byte == 8 && column > 0) --column;
            else if (byte == 10 && row < last_row) ++row;
            continue;
        }
        if (byte < 32 || byte == 127) {
            ++facts_.raw_controls;
            facts_.raw_control_set |= std::uint64_t{1} << (byte == 127 ? 32 : byte);
        }
        if (column < last_column) {
            ++column;
            continue;
        }
        if (row == last_row) facts_.bottom_right = true;
        ++facts_.wraps;
        column = 0;
        row = std::min(row + 1, last_row);
    }
    column_ = grid.cursor.column;
    row_ = grid.cursor.row;
    facts_.max_row = std::max(facts_.max_row, row_);
    if (facts_.pages == 1) facts_.first_page_max_row = std::max(facts_.first_page_max_row, row_);
}

void FactsWatch::finish() {
    const ScreenGrid& screen = run_->screen();
    for (int row = 0; row < screen.rows(); ++row)
        note_cells(screen.row_cells(row), static_cast<std::size_t>(screen.columns()));
    facts_.bytes_read = offset();
}

}  // namespace varnook
